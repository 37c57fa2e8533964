/*
 * Answers VC-3 and ProRes questions from two fixed tables by linear search. VC-3 rows are found
 * either by picture settings or by compression id, and the VC3VideoParameters members are thin
 * wrappers over those two searches. ProRes rows are read in both directions, from variant to
 * nominal rate and from a measured rate back to the variant. The tables are constant, so lookups
 * share no changing state and need no set-up.
 */
#include "zok/core/params/codec_tables.h"

#include <stdexcept>

namespace zok {

namespace {

using Quality = VC3VideoParameters::DNxQuality;
using CompressionId = VC3VideoParameters::DNxCompressionId;
using Variant = ProResVideoParameters::ProResCodecVariant;

// The enum-like columns are plain integers, compared with the enum arguments and cast back on
// return, so they must match the enumerators' numeric values.
struct DnxRow {
    std::int32_t id;
    std::int32_t scan;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t fieldSize;
    std::int32_t quality;
};

// Both the id and the combination of scan, size and quality are unique per row, so the first match
// is the only one and the two lookups are inverses.
constexpr DnxRow kDnxTable[] = {
    {1235, 2, 1920, 1080, 917504, 3}, {1237, 2, 1920, 1080, 606208, 1}, {1238, 2, 1920, 1080, 917504, 2},
    {1241, 1, 1920, 1080, 458752, 3}, {1242, 1, 1920, 1080, 303104, 1}, {1243, 1, 1920, 1080, 458752, 2},
    {1250, 2, 1280, 720, 458752, 3},  {1251, 2, 1280, 720, 458752, 2},  {1252, 2, 1280, 720, 303104, 1},
};

// Settings must match exactly. Quality 3, scan 2 at 1920x1080 finds id 1235; the same with a
// height of 1088 gives nullptr, and the caller decides whether that is an error.
const DnxRow* FindBySettings(Quality quality, scan_mode scan, std::uint32_t width, std::uint32_t height) {
    for (const auto& row : kDnxTable)
        if (row.scan == scan && row.width == width && row.height == height && row.quality == quality) return &row;
    return nullptr;
}

// An id without a row throws, so the returned reference is always valid; it points into the static
// table.
const DnxRow& FindById(CompressionId id) {
    for (const auto& row : kDnxTable)
        if (row.id == id) return row;
    throw std::runtime_error("Failed to found dnxhdInfo");
}

struct ProResRow {
    std::int32_t variant;
    std::int32_t resolution;
    std::int32_t system;
    std::uint32_t rateMbps;
};

// Size class 3 then 4; video systems 1, 3, 4, 6, 7; variants 4, 3, 2.
constexpr ProResRow kProResTable[] = {
    {4, 3, 1, 88},  {3, 3, 1, 59},  {2, 3, 1, 41},  {4, 3, 3, 92},  {3, 3, 3, 61},  {2, 3, 3, 42},
    {4, 3, 4, 110}, {3, 3, 4, 73},  {2, 3, 4, 51},  {4, 3, 6, 184}, {3, 3, 6, 122}, {2, 3, 6, 85},
    {4, 3, 7, 220}, {3, 3, 7, 147}, {2, 3, 7, 102}, {4, 4, 1, 176}, {3, 4, 1, 117}, {2, 4, 1, 82},
    {4, 4, 3, 184}, {3, 4, 3, 122}, {2, 4, 3, 85},  {4, 4, 4, 220}, {3, 4, 4, 147}, {2, 4, 4, 102},
    {4, 4, 6, 367}, {3, 4, 6, 245}, {2, 4, 6, 170}, {4, 4, 7, 440}, {3, 4, 7, 293}, {2, 4, 7, 204},
};

// Marked noreturn so that both ProRes lookups can end with this call and need no return value
// after it.
[[noreturn]] void NoProResMatch() {
    throw std::runtime_error("No matching between provided prores infos and known table");
}

}  // namespace

CompressionId VC3VideoParameters::computeDNxCompressionId(DNxQuality quality, scan_mode scan, std::uint32_t width,
                                                          std::uint32_t height) {
    const DnxRow* row = FindBySettings(quality, scan, width, height);
    // Settings without a row are an ordinary result here, reported as DNxCompressionId_None.
    // Passing that value on to the by-id methods throws unless the table has a row for it.
    return row == nullptr ? DNxCompressionId_None : static_cast<CompressionId>(row->id);
}

scan_mode VC3VideoParameters::computeScanMode(DNxCompressionId id) {
    return static_cast<scan_mode>(FindById(id).scan);
}

std::uint32_t VC3VideoParameters::computeVideoWidth(DNxCompressionId id) { return FindById(id).width; }

std::uint32_t VC3VideoParameters::computeVideoHeight(DNxCompressionId id) { return FindById(id).height; }

Quality VC3VideoParameters::computeDnxQuality(DNxCompressionId id) {
    return static_cast<Quality>(FindById(id).quality);
}

// Recomputed from the current settings on every call, so it follows later changes to quality, scan
// mode or size.
CompressionId VC3VideoParameters::getCompressionId() const {
    return computeDNxCompressionId(m_quality, GetScanMode(), GetVideoWidth(), GetVideoHeight());
}

std::uint32_t VC3VideoParameters::getDNxFieldSize() const {
    const DnxRow* row = FindBySettings(m_quality, GetScanMode(), GetVideoWidth(), GetVideoHeight());
    // No size can be given without a row, so this throws for the same settings that make
    // getCompressionId return DNxCompressionId_None.
    if (row == nullptr) throw std::runtime_error("Failed to found dnxhdInfo");
    return row->fieldSize;
}

std::uint32_t GetProResVideoRateMbps(Variant variant, VrkTbx::VideoSystem system, VideoResolution resolution) {
    for (const auto& row : kProResTable)
        if (row.variant == variant && row.resolution == resolution && row.system == system) return row.rateMbps;
    NoProResMatch();
}

Variant GetProResQuality(std::uint32_t rateMbps, VrkTbx::VideoSystem system, VideoResolution resolution) {
    // Unsigned on purpose: below 5 Mbit/s the lower bound wraps and nothing matches.
    const std::uint32_t low = rateMbps - 5u;
    // Both bounds are exclusive. For system 1 and size class 3, a rate of 92 gives 87 to 97 and
    // finds 88, variant 4; a rate of 93 starts at 88 and finds nothing. Rates within one system
    // and size class lie more than 10 apart, so at most one row fits.
    const std::uint32_t high = rateMbps + 5u;
    for (const auto& row : kProResTable)
        if (row.resolution == resolution && row.system == system && row.rateMbps > low && row.rateMbps < high)
            return static_cast<Variant>(row.variant);
    NoProResMatch();
}

}  // namespace zok
