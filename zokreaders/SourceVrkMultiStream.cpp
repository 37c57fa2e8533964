/*
 * Reads an XML descriptor into a list of stream files and a start offset, and plays those files
 * with the offset added to their times. Initialize fills both from ReadMultiStreamDescriptor,
 * DefineOutput opens the files, and from then on reads, seeks and time limits go to the inner
 * source and have m_startOffset applied on the way. CreateSourceVrkMultistream returns a source
 * that is initialized but has no output defined yet.
 */
#include "zokreaders/SourceVrkMultiStream.h"

#include "platform/paths/paths.h"
#include "toolbox/timecode/TimeCode.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "zok/core/media/check.h"
#include "zok/core/media/time_utils.h"
#include "zokreaders/ReadersLog.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace zok {

namespace {

// The integer of an element's text; FALLBACK when it is empty.
long IntegerText(const std::string& text, long fallback) {
    if (text.empty()) return fallback;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number look out of range.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Text without digits, a negative number or one above INT_MAX gives 0, not the fallback. Text
    // after the digits is ignored: "25x" gives 25.
    if (end == text.c_str() || errno == ERANGE || value < 0 || value > INT_MAX) return 0;
    return value;
}

// The wrapper answers a null node rather than no node for a missed XPath.
bool Found(const MSXMLWrapper2::CXmlNodePtr& node) { return node && !node->IsNull(); }

std::string StreamPath(const std::string& descriptor, const std::string& folder, const std::string& name) {
    if (name.find('/') == std::string::npos && name.find('\\') == std::string::npos) {
        // These two have no separator but name a folder, not a file in it.
        if (name == "." || name == "..") ThrowError("multistream descriptor " + descriptor + ": bad StreamFile " + name);
        return folder + name;
    }
    try {
        return qvn::platform::MapRequestPath(name).string();
    } catch (const std::exception& e) {
        // The cause goes to the log only; the error that is raised carries the descriptor and the
        // name.
        const auto logger = readers::Logger();
        if (logger) LOG4CXX_ERROR(logger, "multistream descriptor " << descriptor << " refused StreamFile " << name << " : " << e.what());
        ThrowError("multistream descriptor " + descriptor + ": StreamFile refused: " + name);
    }
}

}  // namespace

MultiStreamDescriptor ReadMultiStreamDescriptor(const std::string& path) {
    MultiStreamDescriptor d;
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || path.substr(dot) != ".xml") return d;
    const auto slash = path.find_last_of("/\\");
    // The folder keeps its last separator so that a name can be appended directly: "/a/b.xml"
    // gives "/a/", and a bare "b.xml" gives an empty folder.
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    MSXMLWrapper2::CXml xml;
    if (!xml.Load(path)) return d;
    // TCIn is a count that means nothing without its system, so it is read only when TCSystem is
    // present; otherwise the start offset stays 0.
    if (const auto system = xml.SelectSingleNode("//TCSystem"); Found(system)) {
        const auto vs = VrkTbx::ClampVideoSystem(static_cast<int>(IntegerText(system->GetText(), 3)));
        if (const auto in = xml.SelectSingleNode("//TCIn"); Found(in)) {
            // A frame count in the frame-based systems, where a timecode counts two fields a frame.
            const std::uint64_t fields =
                std::uint64_t(IntegerText(in->GetText(), 0)) * std::uint64_t(std::max(1, TcGetFieldsPerFrame(vs)));
            // The product is held in 64 bits and compared before it is narrowed to unsigned, so a
            // huge count leaves the offset at 0 instead of wrapping. With two fields a frame at 25
            // frames a second, TCIn 250 becomes 500 fields, 10000 ms and an offset of 10.0.
            if (vs != VrkTbx::VS_NONE && fields < CTimeCode::kInvalidCount)
                d.startOffset = TcToMilliseconds(CTimeCode(static_cast<unsigned>(fields), vs)) / 1000.0;
        }
    }
    const auto streams = xml.SelectNodes("//AudioStream");
    for (std::size_t i = 0; streams && i < streams->GetLength(); ++i) {
        const auto file = streams->GetItem(i)->SelectSingleNode("StreamFile");
        // An entry without a StreamFile is skipped, so a position in the list can be lower than
        // that of its AudioStream element.
        if (!Found(file)) continue;
        d.files.push_back(StreamPath(path, folder, file->GetText()));
    }
    return d;
}

SourceVrkMultiStream::SourceVrkMultiStream(std::string path, content_type content, std::string option,
                                           std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                                           std::shared_ptr<const IGenericParameters> parameters)
    : CompositeAudioSource(qvn::media::MediaFile::kEsAudio, std::move(option), std::move(analysers), std::move(parameters)),
      m_path(std::move(path)),
      m_content(content) {}

void SourceVrkMultiStream::Initialize() {
    // Cleared before the descriptor is read, because a refused StreamFile raises and would
    // otherwise leave the former list and offset in place.
    m_files.clear();
    m_startOffset = 0;
    auto descriptor = ReadMultiStreamDescriptor(m_path);
    m_files = std::move(descriptor.files);
    m_startOffset = descriptor.startOffset;
    Describe("VrkMultiStream Audio Track");
}

void SourceVrkMultiStream::DefineOutput(std::shared_ptr<const IInfoContainer> output) { OpenOutput(output); }

std::shared_ptr<const ISampleContainer> SourceVrkMultiStream::GetNextSample() {
    return addTimeOffset(Inner().GetNextSample(), m_startOffset);
}

std::shared_ptr<const ISampleContainer> SourceVrkMultiStream::GetPrevSample() {
    return addTimeOffset(Inner().GetPrevSample(), m_startOffset);
}

void SourceVrkMultiStream::GotoTimeOffset(double& t) {
    double inner = t - m_startOffset;
    Inner().GotoTimeOffset(inner);
    t = m_startOffset + inner;
}

TimeLimits SourceVrkMultiStream::GetTimeLimits() {
    TimeLimits limits = Inner().GetTimeLimits();
    // The offset is converted to the limits' own units: 10 s at a scale of 1/48000 moves the start
    // by 480000. The length is unchanged.
    limits.start += static_cast<std::int64_t>(m_startOffset * double(limits.timeScale.denominator) /
                                              double(limits.timeScale.numerator));
    return limits;
}

std::shared_ptr<IMediaSource> CreateSourceVrkMultistream(const std::string& path, content_type content, std::string option,
                                                         std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                                                         std::shared_ptr<const IGenericParameters> parameters) {
    auto source = std::make_shared<SourceVrkMultiStream>(path, content, std::move(option), std::move(analysers),
                                                         std::move(parameters));
    CheckNotNull(source, "CreateSourceVrkMultistream failed");
    source->Initialize();
    return source;
}

}  // namespace zok
