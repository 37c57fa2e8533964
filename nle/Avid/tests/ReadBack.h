#pragma once

// Reading a generated AAF image back: its mobs, their slots and components,
// properties by pid or by registered name, tagged values.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/aaf/Dictionary.h"

namespace nle::avid {

// The AUID of the SMPTE class of that number.
inline aaf::Auid Smpte(uint8_t n) {
  aaf::Auid a = aaf::cls::Header();
  a.data3 = static_cast<uint16_t>(n << 8);
  return a;
}

// The objects of the strong reference vector or set of that pid.
inline std::vector<const aaf::Object*> Elements(const aaf::Object& o, uint16_t pid) {
  std::vector<const aaf::Object*> out;
  if (const aaf::Property* p = o.Find(pid))
    for (const auto& e : p->elements) out.push_back(e.get());
  return out;
}

inline int64_t Int(const aaf::Property* p) {
  if (!p) return INT64_MIN;
  uint64_t x = 0;
  for (size_t i = 0; i < p->data.size() && i < 8; ++i) x |= static_cast<uint64_t>(p->data[i]) << (8 * i);
  return static_cast<int64_t>(x);
}

inline std::string Text(const aaf::Property* p) {
  if (!p) return "<none>";
  std::string out;
  for (char16_t c : aaf::StringOf(*p)) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// A property by the name the file's dictionary gives it (registered ones)
// or by its pid.
inline const aaf::Property* Named(const aaf::Object& root, const aaf::Object& o, std::string_view name) {
  const aaf::Property* m = root.Find(aaf::pid::kRootMetaDictionary);
  const aaf::Property* classes = m && m->object ? m->object->Find(aaf::pid::kClassDefinitions) : nullptr;
  if (classes)
    for (const auto& c : classes->elements)
      if (const aaf::Property* props = c->Find(aaf::pid::kClassProperties))
        for (const auto& p : props->elements)
          if (Text(p->Find(aaf::pid::kMetaName)) == name)
            if (const aaf::Property* v = o.Find(aaf::Dictionary::LocalPid(*p))) return v;
  return nullptr;
}

struct Saved {
  std::vector<uint8_t> image;
  aaf::Ptr<aaf::Object> root;
  std::vector<aaf::Ptr<aaf::Object>> mobs;

  const aaf::Object& Root() const { return *root; }
  std::vector<const aaf::Object*> OfClass(uint8_t number) const {
    std::vector<const aaf::Object*> out;
    for (const auto& m : mobs)
      if (m->classId.data3 == number << 8) out.push_back(m.get());
    return out;
  }
  // The tagged value of that name in the object's attribute lists, bundles included.
  const aaf::Object* Tagged(const aaf::Object& o, std::string_view name) const {
    for (const auto& p : o.properties)
      for (const auto& e : p.elements) {
        if (Text(e->Find(aaf::pid::kTaggedName)) == name) return e.get();
        if (const aaf::Object* inner = Tagged(*e, name)) return inner;
      }
    return nullptr;
  }
  int64_t TaggedInt(const aaf::Object& o, std::string_view name) const {
    const aaf::Object* t = Tagged(o, name);
    const aaf::Property* v = t ? t->Find(aaf::pid::kTaggedValue) : nullptr;
    if (!v || v->data.size() != 21) return INT64_MIN;
    return static_cast<int32_t>(v->data[17] | v->data[18] << 8 | v->data[19] << 16 | v->data[20] << 24);
  }
};

inline Saved Read(std::vector<uint8_t> image) {
  Saved s;
  s.image = std::move(image);
  EXPECT_EQ(aaf::ReadImage(s.image.data(), s.image.size(), s.root), 0);
  if (!s.root) return s;
  const aaf::Property* h = s.root->Find(aaf::pid::kRootHeader);
  const aaf::Property* c = h->object->Find(aaf::pid::kContent);
  if (const aaf::Property* mobs = c->object->Find(aaf::pid::kMobs)) s.mobs = mobs->elements;
  return s;
}

inline const aaf::Object& Slot(const aaf::Object& mob, size_t i) { return *mob.Find(aaf::pid::kSlots)->elements.at(i); }
// The one component of a slot's sequence.
inline const aaf::Object& Component(const aaf::Object& slot) {
  return *slot.Find(aaf::pid::kSegment)->object->Find(0x1001)->elements.at(0);
}

}  // namespace nle::avid
