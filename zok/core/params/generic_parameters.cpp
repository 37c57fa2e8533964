/*
 * Stores typed key/value parameters that must be declared with a default before they can be set.
 * Entries are grouped by type id and then by key, so the same key may exist once per type. The
 * typed public methods are generated by a macro and forward to a few templates. Each entry carries
 * its value as text, from which the dump is built, and methods that change entries call Refresh
 * afterwards, while Clear and CopyFrom handle the cached text themselves.
 */
#include "zok/core/params/generic_parameters.h"

#include "zok/core/media/check.h"
#include "zok/core/media/types.h"

#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <type_traits>

namespace zok {

namespace {

// The order of the branches matters. bool must precede the integer cases, or it would print as 1
// or 0, and floating types must precede the signed case, because is_signed is true for them as
// well. Integers are widened first, so an Int8 of 65 prints "65". Floating values keep six
// significant digits: 1234567.0 becomes "1.23457e+06".
template <class T>
std::string ValueText(const T& value) {
    char text[64];
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "True" : "False";
    } else if constexpr (std::is_same_v<T, std::string>) {
        return value;
    } else if constexpr (std::is_floating_point_v<T>) {
        std::snprintf(text, sizeof text, "%Lg", static_cast<long double>(value));
        return text;
    } else if constexpr (std::is_signed_v<T>) {
        std::snprintf(text, sizeof text, "%" PRId64, static_cast<std::int64_t>(value));
        return text;
    } else {
        std::snprintf(text, sizeof text, "%" PRIu64, static_cast<std::uint64_t>(value));
        return text;
    }
}

// Marked noreturn, which lets Find end with this call. For type 6 and key "x" the message reads:
// Generic parameter Int32 "x" is not declared.
[[noreturn]] void NotDeclared(std::int32_t type, const std::string& key) {
    ThrowError(std::string("Generic parameter ") + GetGenericParameterTypeName(type) + " \"" + key +
               "\" is not declared");
}

// Copying needs the entries themselves, which the interface does not offer, so the source must be
// a GenericParameters. The operation name goes into the error text.
const GenericParameters& SourceSet(const std::shared_ptr<const IGenericParameters>& source, const char* operation) {
    CheckNotNull(source, std::string(operation) + ": source generic parameters are null");
    const auto* set = dynamic_cast<const GenericParameters*>(source.get());
    CheckNotNull(set, std::string(operation) + ": source is not a GenericParameters");
    return *set;
}

}  // namespace

const char* GetGenericParameterTypeName(std::int32_t type) {
    static const char* const kNames[] = {"Undefined", "Bool",   "Int8",  "Uint8",  "Int16",  "Uint16", "Int32",
                                         "Uint32",    "Int64",  "Uint64", "Float", "Double", "String"};
    // The type ids are indexes into this table, with 0 and out-of-range values both giving
    // "Undefined".
    if (type < 0 || type >= static_cast<std::int32_t>(std::size(kNames))) return kNames[0];
    return kNames[type];
}

template <int TypeId>
void GenericParameters::Add(const std::string& key, const typename Parameter<TypeId>::value_type& value) {
    auto entry = std::make_shared<Parameter<TypeId>>(key, value);
    entry->m_valueText = ValueText(value);
    // Declaring a key again under the same type replaces the whole entry, including a value set
    // earlier.
    m_entries[TypeId][key] = std::move(entry);
    Refresh();
}

// Const, yet it returns a modifiable reference: entries are held by pointer, so Set can change one
// through it.
template <int TypeId>
Parameter<TypeId>& GenericParameters::Find(const std::string& key) const {
    const auto type = m_entries.find(TypeId);
    if (type != m_entries.end()) {
        const auto it = type->second.find(key);
        // Entries under a type id are always Parameter objects of that id.
        if (it != type->second.end()) return static_cast<Parameter<TypeId>&>(*it->second);
    }
    NotDeclared(TypeId, key);
}

template <int TypeId>
void GenericParameters::Set(const std::string& key, const typename Parameter<TypeId>::value_type& value) {
    Parameter<TypeId>& entry = Find<TypeId>(key);
    // The text is made before the entry is touched, so a failure while formatting leaves the old
    // value, text and default flag in place.
    std::string text = ValueText(value);
    entry.m_value = value;
    entry.m_valueText = std::move(text);
    entry.m_isDefault = false;
    Refresh();
}

bool GenericParameters::Has(std::int32_t type, const std::string& key) const {
    const auto it = m_entries.find(type);
    return it != m_entries.end() && it->second.count(key) != 0;
}

template <int TypeId>
bool GenericParameters::IsSet(const std::string& key) const {
    // Has comes first because Find raises an error for an undeclared key; here such a key simply
    // counts as not set.
    return Has(TypeId, key) && !Find<TypeId>(key).m_isDefault;
}

void GenericParameters::Remove(std::int32_t type, const std::string& key) {
    const auto it = m_entries.find(type);
    // Removing an unknown type or key does nothing. The erase call both removes the entry and
    // tells whether there was one.
    if (it == m_entries.end() || it->second.erase(key) == 0) return;
    Refresh();
}

// Produces six public methods for each listed type. The getter returns the declared default until
// Set clears the default flag, and it fails for an undeclared key.
#define ZOK_GENERIC_PARAMETER_DEFINE(NAME, TYPE, ID)                                                             \
    void GenericParameters::Add##NAME(const std::string& key, const TYPE& value) { Add<ID>(key, value); }         \
    TYPE GenericParameters::Get##NAME(const std::string& key) const {                                            \
        const Parameter<ID>& entry = Find<ID>(key);                                                              \
        return entry.m_isDefault ? entry.m_defaultValue : entry.m_value;                                         \
    }                                                                                                            \
    void GenericParameters::Set##NAME(const std::string& key, const TYPE& value) { Set<ID>(key, value); }         \
    bool GenericParameters::Has##NAME(const std::string& key) const { return Has(ID, key); }                     \
    bool GenericParameters::IsSet##NAME(const std::string& key) const { return IsSet<ID>(key); }                 \
    void GenericParameters::Remove##NAME(const std::string& key) { Remove(ID, key); }
// This expansion instantiates the templates above for each listed id, so it has to stay in the
// file that holds their bodies.
ZOK_GENERIC_PARAMETER_TYPES(ZOK_GENERIC_PARAMETER_DEFINE)
#undef ZOK_GENERIC_PARAMETER_DEFINE

void GenericParameters::Clear() {
    m_entries.clear();
    // Emptied, not rebuilt: GetPrettyPrint(0) then returns an empty string, while a non-zero
    // indent still yields the heading line.
    m_text.clear();
}

void GenericParameters::CopyFrom(const std::shared_ptr<const IGenericParameters>& source) {
    const GenericParameters& src = SourceSet(source, "CopyFrom");
    if (&src == this) return;
    // Both copies are finished before the swaps, so running out of memory leaves this set as it
    // was. The cached text comes along and needs no rebuilding.
    Entries entries = src.m_entries;
    std::string text = src.m_text;
    m_entries.swap(entries);
    m_text.swap(text);
}

void GenericParameters::UpdateFrom(const std::shared_ptr<const IGenericParameters>& source) {
    const GenericParameters& src = SourceSet(source, "UpdateFrom");
    const Entries incoming = src.m_entries;  // the source may be this set
    // Every entry must be declared here; check all before changing any.
    for (const auto& [type, keys] : incoming)
        for (const auto& [key, entry] : keys)
            if (!Has(type, key)) NotDeclared(type, key);
    // Whole entries are replaced, so one still at its default in the source also displaces a value
    // set here. Keys the source lacks keep their entries.
    for (const auto& [type, keys] : incoming)
        for (const auto& [key, entry] : keys) m_entries[type][key] = entry;
    Refresh();
}

// Produces a heading, then per type a name line, its "key,value" lines and an empty line. With n =
// 0, type names are indented by 3 and keys by 6, as in "      x,True".
std::string GenericParameters::BuildText(std::uint32_t n) const {
    std::string text = PrintNumberOfSpaces(n) + "Generic Parameters:\n";
    for (const auto& [type, keys] : m_entries) {
        text += PrintNumberOfSpaces(n + 3) + GetGenericParameterTypeName(type) + "\n";
        for (const auto& [key, entry] : keys) text += PrintNumberOfSpaces(n + 6) + key + "," + entry->m_valueText + "\n";
        text += "\n";
    }
    return text;
}

// Indent 0 is served from the cached text; any other indent is built on each call.
std::string GenericParameters::GetPrettyPrint(std::uint32_t n) const { return n == 0 ? m_text : BuildText(n); }

std::shared_ptr<IGenericParameters> CreateGenericParameters() { return std::make_shared<GenericParameters>(); }

std::shared_ptr<IGenericParameters> CreateGenericParameters(const std::shared_ptr<const IGenericParameters>& source) {
    auto set = std::make_shared<GenericParameters>();
    // CopyFrom does the null and class checks, so a bad source fails here before a set is
    // returned.
    set->CopyFrom(source);
    return set;
}

}  // namespace zok
