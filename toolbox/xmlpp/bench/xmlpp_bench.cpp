// The XML library against libxml2 on the same texts, both timed in the same
// iteration: a mixed clip list, and clip-metadata and EDL documents of many
// small elements, compact and indented (a compact tree has no white-space
// nodes, so its parse and free are mostly per-element cost). Counter "ratio"
// is our time / the reference's time (above 1 is slower).

#include "toolbox/xmlpp/xmlpp.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// About `bytes` of clip metadata: clips with attributes, nested tracks,
// texts, a comment now and then.
std::string MakeClipXml(std::size_t bytes) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ClipList xmlns=\"urn:qvn:clips\" version=\"2\">\n";
    for (int clip = 0; xml.size() < bytes; ++clip) {
        xml += "  <Clip id=\"C" + std::to_string(clip) + "\" umid=\"060A2B340101010501010D1213000000" +
               std::to_string(clip * 7919) + "\" status=\"ready\">\n";
        xml += "    <Name>Clip number " + std::to_string(clip) + " &amp; friends</Name>\n";
        xml += "    <Duration rate=\"25\">" + std::to_string(1000 + clip % 977) + "</Duration>\n";
        xml += "    <Tracks>\n";
        for (int t = 0; t < 6; ++t)
            xml += "      <Track index=\"" + std::to_string(t) + "\" kind=\"" + (t == 0 ? "video" : "audio") +
                   "\" codec=\"pcm\"><File>/media/clip" + std::to_string(clip) + "_" + std::to_string(t) +
                   ".mxf</File></Track>\n";
        xml += "    </Tracks>\n";
        if (clip % 10 == 0)
            xml += "    <!-- checked -->\n";
        xml += "    <Description>Recorded at studio " + std::to_string(clip % 12) +
               ", operator notes follow; nothing unusual.</Description>\n  </Clip>\n";
    }
    xml += "</ClipList>\n";
    return xml;
}

// Writes elements either compact (no white space between tags) or indented
// by two blanks a level with a line end after each tag, as
// write_to_string_formatted lays them out.
class XmlBuilder {
public:
    explicit XmlBuilder(bool indented) : indented_(indented) {
        xml_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    }
    // `attributes` is written as it stands after the name (" a=\"1\"").
    XmlBuilder& Open(const char* name, const std::string& attributes = std::string()) {
        Indent();
        xml_ += '<';
        xml_ += name;
        xml_ += attributes;
        xml_ += '>';
        LineEnd();
        open_.push_back(name);
        return *this;
    }
    XmlBuilder& Close() {
        const char* name = open_.back();
        open_.pop_back();
        Indent();
        xml_ += "</";
        xml_ += name;
        xml_ += '>';
        LineEnd();
        return *this;
    }
    XmlBuilder& Leaf(const char* name, const std::string& text, const std::string& attributes = std::string()) {
        Indent();
        xml_ += '<';
        xml_ += name;
        xml_ += attributes;
        xml_ += '>';
        xml_ += text;
        xml_ += "</";
        xml_ += name;
        xml_ += '>';
        LineEnd();
        return *this;
    }
    std::size_t size() const { return xml_.size(); }
    std::string Finish() {
        while (!open_.empty())
            Close();
        return std::move(xml_);
    }

private:
    void Indent() {
        if (indented_)
            xml_.append(2 * open_.size(), ' ');
    }
    void LineEnd() {
        if (indented_)
            xml_ += '\n';
    }
    bool indented_;
    std::string xml_;
    std::vector<const char*> open_;
};

std::string Num(long value) { return std::to_string(value); }

// Clip metadata records: per file a block of short valued fields, then its
// clips with their own fields and keywords; no attributes.
std::string MakeClipMetadataXml(std::size_t bytes, bool indented) {
    XmlBuilder b(indented);
    b.Open("Vrk_Metadata_List");
    for (long n = 0; b.size() < bytes; ++n) {
        b.Open("Vrk_Metadatas").Open("General_Infos").Leaf("File_Growing", Num(n % 2)).Open("Tarro_File_Infos");
        b.Leaf("Ovx_Device_Src", "Vrk Ovx").Leaf("Ovx_Material_ID", "MAT" + Num(10000 + n));
        b.Leaf("Ovx_Offset_TC", Num(90000 + n)).Leaf("Ovx_IN", Num(1000 + n % 50)).Leaf("Ovx_IN_TC_str", "00:30:20:00 ");
        b.Leaf("Ovx_OUT", Num(1500 + n % 70)).Leaf("Ovx_Duration", Num(500 + n % 20));
        b.Leaf("Ovx_TC_System", "3").Leaf("Ovx_TC_System_str", "sys_25 (PAL)");
        b.Leaf("Ovx_Video_Codec", "15").Leaf("Ovx_Video_Codec_str", "Apple ProRes 422 (HQ)");
        b.Leaf("Ovx_Video_Std_str", "HD_1080").Leaf("Ovx_Video_Interlaced", "1").Leaf("Ovx_Video_Bitrate", "185");
        b.Open("Ovx_Audio_Channels");
        for (int c = 0; c < 4; ++c)
            b.Leaf("Ovx_Audio_Channel", Num((n + c) % 2));
        b.Close();
        b.Leaf("Ovx_Nb_Audio_Monos", "4").Leaf("Ovx_Creation_Time", Num(1412512215 + n));
        b.Leaf("Ovx_Creation_Time_str", "2014/10/05 12:30:15").Close().Close();
        b.Open("Clips_Infos");
        for (int clip = 0; clip < 2; ++clip) {
            b.Open("Clip").Open("Tarro_Clip_Infos");
            b.Leaf("Ovx_UmID", "UMID" + Num(n * 2 + clip)).Leaf("Ovx_Name", "Record " + Num(n) + " &amp; name");
            b.Leaf("Ovx_UserNb", Num(clip)).Leaf("Ovx_Camera", "B").Leaf("Ovx_Rating", Num(n % 5));
            b.Leaf("Ovx_Short_IN", Num(1100 + clip)).Leaf("Ovx_Short_OUT", Num(1400 + clip));
            b.Leaf("Ovx_ClipName", "Goal").Leaf("Ovx_Keyword_1", "sport").Leaf("Ovx_Keyword_2", "final");
            b.Close().Close();
        }
        b.Close().Close();
    }
    return b.Finish();
}

// Timelines of an EDL: tracks of elements, each naming its media with a
// little embedded metadata and its in / out points, transitions with
// parameter lists; ids and types in attributes, a namespace prefix inside.
std::string MakeEdlXml(std::size_t bytes, bool indented) {
    XmlBuilder b(indented);
    b.Open("edl", " xmlns=\"http://www.vrksystems.example/Vrk_EDL\" "
                  "xmlns:vrkmd=\"http://www.vrksystems.example/XMLSchema/Metadatas/\"");
    for (long edit = 0; b.size() < bytes; ++edit) {
        b.Open("edit", " id=\"tl" + Num(edit) + "\" type=\"timeline\"");
        b.Open("editinfo").Leaf("name", "Promo " + Num(edit)).Leaf("videosystem", "pal").Close();
        b.Leaf("reftimecode", "05-MAR-2012 01:00:00:00");
        for (int track = 0; track < 3; ++track) {
            b.Open("track", track == 0 ? std::string(" type=\"video\"") : std::string(" type=\"audio\""));
            b.Open("trackinfo").Leaf("name", (track == 0 ? "V" : "A") + Num(track + 1)).Close();
            for (int element = 0; element < 8; ++element) {
                const long clip = edit * 24 + track * 8 + element;
                b.Open("element").Open("media", " id=\"clip" + Num(clip) + "\"").Open("mediaitem");
                b.Leaf("file", "/media/clip" + Num(clip) + ".mxf");
                b.Open("vrkmd:Vrk_Metadatas").Open("Tarro_File_Infos");
                b.Leaf("Ovx_IN", "0").Leaf("Ovx_OUT", Num(5000 + clip % 100)).Leaf("Ovx_Nb_Videos", "1");
                b.Close().Close().Close().Close();
                b.Leaf("insertion", Num(element * 100)).Leaf("in", Num(200 + element)).Leaf("duration", "100");
                b.Close();
                if (element % 3 == 2) {
                    b.Open("transitioneffect", " type=\"video_mix\"").Open("parameters");
                    b.Leaf("key", "duration").Leaf("integer", "20").Leaf("key", "position").Leaf("string", "center");
                    b.Close().Close();
                }
            }
            b.Close();
        }
        b.Close();
    }
    return b.Finish();
}

// The documents every tree benchmark runs on, each of about 20 MB.
enum Doc { kClipList, kClipMetadataCompact, kClipMetadataIndented, kEdlCompact, kEdlIndented, kDocCount };

const std::string& Text(Doc doc = kClipList) {
    static std::string texts[kDocCount];
    std::string& text = texts[doc];
    if (text.empty()) {
        constexpr std::size_t kBytes = 20u << 20;
        switch (doc) {
        case kClipList: text = MakeClipXml(kBytes); break;
        case kClipMetadataCompact: text = MakeClipMetadataXml(kBytes, false); break;
        case kClipMetadataIndented: text = MakeClipMetadataXml(kBytes, true); break;
        case kEdlCompact: text = MakeEdlXml(kBytes, false); break;
        case kEdlIndented: text = MakeEdlXml(kBytes, true); break;
        case kDocCount: std::abort();
        }
    }
    return text;
}

// glibc keeps the small blocks a free returns apart (fast bins) and merges
// them all at the next large request: a parse timed right after the other
// library's free would pay for that free (about a third of our parse time
// after xmlFreeDoc). So each timed parse starts on a heap settled by one
// untimed large request. QVN_BENCH_UNSETTLED=1 leaves the heap as it is.
void SettleHeap() {
    static const bool unsettled = std::getenv("QVN_BENCH_UNSETTLED") != nullptr;
    if (unsettled)
        return;
    void* large = std::malloc(4096);
    benchmark::DoNotOptimize(large);
    std::free(large);
}

// Each tree benchmark on every document.
#define QVN_XML_BENCHMARK(name)                                                                          \
    BENCHMARK_CAPTURE(name, clip_list, kClipList)->Unit(benchmark::kMillisecond)->Iterations(4);             \
    BENCHMARK_CAPTURE(name, clip_metadata_compact, kClipMetadataCompact)                                  \
        ->Unit(benchmark::kMillisecond)                                                                   \
        ->Iterations(4);                                                                                  \
    BENCHMARK_CAPTURE(name, clip_metadata_indented, kClipMetadataIndented)                                \
        ->Unit(benchmark::kMillisecond)                                                                   \
        ->Iterations(4);                                                                                  \
    BENCHMARK_CAPTURE(name, edl_compact, kEdlCompact)->Unit(benchmark::kMillisecond)->Iterations(4);         \
    BENCHMARK_CAPTURE(name, edl_indented, kEdlIndented)->Unit(benchmark::kMillisecond)->Iterations(4)

struct Ratio {
    double ours = 0;
    double ref = 0;
    void Report(benchmark::State& state) const {
        state.counters["ours_ms"] = 1000.0 * ours / static_cast<double>(state.iterations());
        state.counters["ref_ms"] = 1000.0 * ref / static_cast<double>(state.iterations());
        state.counters["ratio"] = ref > 0 ? ours / ref : 0.0;
    }
};

// The first parse of a process grows its heap (some 50,000 page faults for
// this text), paid by whichever library runs first, and weighs more the
// fewer iterations are timed. The tree benchmarks therefore time rounds on a
// heap grown by one untimed round of both.
template <class Round>
void WarmUp(Round&& round) {
    Ratio untimed;
    round(untimed);
}

xmlDocPtr RefParse(const std::string& text) {
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "clips.xml", nullptr, XML_PARSE_HUGE);
    if (!doc)
        std::abort();
    return doc;
}

void OurParse(xmlpp::DomParserPtr& parser, const std::string& text) {
    parser.reset(new xmlpp::DomParser);
    parser.parse_memory(text);
}

// One parse and free of ours, then the reference's parse (`reference` times
// its parse and frees outside the time), each on a settled heap.
template <class Reference>
void ParseRound(const std::string& text, Ratio& r, Reference&& reference) {
    SettleHeap();
    const auto start = Clock::now();
    xmlpp::DomParserPtr parser;
    OurParse(parser, text);
    r.ours += Seconds(start);
    parser.reset();
    SettleHeap();
    r.ref += reference();
}

// libxml2's DOM parse, timed; the tree is freed after.
double RefParseRound(const std::string& text) {
    const auto start = Clock::now();
    xmlDocPtr doc = RefParse(text);
    const double seconds = Seconds(start);
    xmlFreeDoc(doc);
    return seconds;
}

void BM_DomParse(benchmark::State& state, Doc doc) {
    const std::string& text = Text(doc);
    auto round = [&](Ratio& r) { ParseRound(text, r, [&] { return RefParseRound(text); }); };
    WarmUp(round);
    Ratio r;
    for (auto _ : state)
        round(r);
    r.Report(state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
QVN_XML_BENCHMARK(BM_DomParse);

// Expat alone, building nothing: the floor under our parser.
void BM_DomParseVsRawExpat(benchmark::State& state) {
    const std::string& text = Text();
    auto round = [&](Ratio& r) {
        ParseRound(text, r, [&] {
            const auto start = Clock::now();
            XML_Parser p = XML_ParserCreateNS(nullptr, ' ');
            if (XML_Parse(p, text.data(), static_cast<int>(text.size()), 1) != XML_STATUS_OK)
                std::abort();
            XML_ParserFree(p);
            return Seconds(start);
        });
    };
    WarmUp(round);
    Ratio r;
    for (auto _ : state)
        round(r);
    r.Report(state);
}
BENCHMARK(BM_DomParseVsRawExpat)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_DomFree(benchmark::State& state, Doc doc) {
    const std::string& text = Text(doc);
    auto round = [&](Ratio& r) {
        xmlpp::DomParserPtr parser;
        OurParse(parser, text);
        auto start = Clock::now();
        parser.reset();
        r.ours += Seconds(start);
        xmlDocPtr doc = RefParse(text);
        start = Clock::now();
        xmlFreeDoc(doc);
        r.ref += Seconds(start);
    };
    WarmUp(round);
    Ratio r;
    for (auto _ : state)
        round(r);
    r.Report(state);
}
QVN_XML_BENCHMARK(BM_DomFree);

void BM_WriteToString(benchmark::State& state, Doc which) {
    const std::string& text = Text(which);
    xmlpp::DomParserPtr parser;
    OurParse(parser, text);
    xmlDocPtr doc = RefParse(text);
    Ratio r;
    for (auto _ : state) {
        auto start = Clock::now();
        std::string ours = parser->document->write_to_string();
        r.ours += Seconds(start);
        benchmark::DoNotOptimize(ours.data());
        start = Clock::now();
        xmlChar* out = nullptr;
        int size = 0;
        xmlDocDumpMemory(doc, &out, &size);
        r.ref += Seconds(start);
        benchmark::DoNotOptimize(out);
        xmlFree(out);
    }
    xmlFreeDoc(doc);
    r.Report(state);
}
QVN_XML_BENCHMARK(BM_WriteToString);

// A compact EDL of about `arg` bytes (one timeline, some 5 KB, at least) written 1000 times
// a round: the per-write cost of what a service sends for each request.
void BM_WriteSmallToString(benchmark::State& state) {
    const std::string text = MakeEdlXml(static_cast<std::size_t>(state.range(0)), false);
    xmlpp::DomParserPtr parser;
    OurParse(parser, text);
    xmlDocPtr doc = RefParse(text);
    constexpr int kWrites = 1000;
    Ratio r;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kWrites; ++i) {
            std::string ours = parser->document->write_to_string();
            benchmark::DoNotOptimize(ours.data());
        }
        r.ours += Seconds(start);
        start = Clock::now();
        for (int i = 0; i < kWrites; ++i) {
            xmlChar* out = nullptr;
            int size = 0;
            xmlDocDumpMemory(doc, &out, &size);
            benchmark::DoNotOptimize(out);
            xmlFree(out);
        }
        r.ref += Seconds(start);
    }
    xmlFreeDoc(doc);
    r.Report(state);
}
BENCHMARK(BM_WriteSmallToString)->Arg(0)->Arg(64000)->Unit(benchmark::kMillisecond);

void BM_WriteToFile(benchmark::State& state, Doc which) {
    const std::string& text = Text(which);
    xmlpp::DomParserPtr parser;
    OurParse(parser, text);
    xmlDocPtr doc = RefParse(text);
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/xmlpp_bench_" + std::to_string(getpid());
    const std::string ours_path = base + "_ours.xml";
    const std::string ref_path = base + "_ref.xml";
    Ratio r;
    for (auto _ : state) {
        auto start = Clock::now();
        parser->document->write_to_file(ours_path);
        r.ours += Seconds(start);
        start = Clock::now();
        if (xmlSaveFile(ref_path.c_str(), doc) < 0)
            std::abort();
        r.ref += Seconds(start);
    }
    xmlFreeDoc(doc);
    std::remove(ours_path.c_str());
    std::remove(ref_path.c_str());
    r.Report(state);
}
QVN_XML_BENCHMARK(BM_WriteToFile);

// Every node visited, name and value read, as a streaming consumer does.
void BM_TextReader(benchmark::State& state) {
    const std::string& text = Text();
    Ratio r;
    for (auto _ : state) {
        std::size_t ours_bytes = 0, ref_bytes = 0;
        auto start = Clock::now();
        {
            xmlpp::TextReader reader(text, text.size());
            while (reader.read()) {
                ours_bytes += reader.get_name().size() + reader.get_value().size();
                if (reader.get_attribute_count() > 0)
                    ours_bytes += reader.get_attribute("id").size();
            }
        }
        r.ours += Seconds(start);
        start = Clock::now();
        {
            xmlTextReaderPtr reader =
                xmlReaderForMemory(text.data(), static_cast<int>(text.size()), "clips.xml", nullptr, XML_PARSE_HUGE);
            while (xmlTextReaderRead(reader) == 1) {
                const xmlChar* name = xmlTextReaderConstName(reader);
                const xmlChar* value = xmlTextReaderConstValue(reader);
                ref_bytes += (name ? xmlStrlen(name) : 0) + (value ? xmlStrlen(value) : 0);
                if (xmlTextReaderAttributeCount(reader) > 0) {
                    xmlChar* id = xmlTextReaderGetAttribute(reader, BAD_CAST "id");
                    ref_bytes += id ? static_cast<std::size_t>(xmlStrlen(id)) : 0;
                    xmlFree(id);
                }
            }
            xmlFreeTextReader(reader);
        }
        r.ref += Seconds(start);
        benchmark::DoNotOptimize(ours_bytes);
        benchmark::DoNotOptimize(ref_bytes);
    }
    r.Report(state);
}
BENCHMARK(BM_TextReader)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
