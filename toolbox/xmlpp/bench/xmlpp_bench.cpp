// The XML library against libxml2 on the same clip-metadata text, both timed
// in the same iteration. Counter "ratio" is our time / the reference's time
// (above 1 is slower).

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

const std::string& Text() {
    static const std::string text = MakeClipXml(20u << 20);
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

void BM_DomParse(benchmark::State& state) {
    const std::string& text = Text();
    auto round = [&](Ratio& r) { ParseRound(text, r, [&] { return RefParseRound(text); }); };
    WarmUp(round);
    Ratio r;
    for (auto _ : state)
        round(r);
    r.Report(state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DomParse)->Unit(benchmark::kMillisecond)->Iterations(4);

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

void BM_DomFree(benchmark::State& state) {
    const std::string& text = Text();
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
BENCHMARK(BM_DomFree)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_WriteToString(benchmark::State& state) {
    const std::string& text = Text();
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
BENCHMARK(BM_WriteToString)->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_WriteToFile(benchmark::State& state) {
    const std::string& text = Text();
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
BENCHMARK(BM_WriteToFile)->Unit(benchmark::kMillisecond)->Iterations(4);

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
