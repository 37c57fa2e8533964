/*
 * Declares a typed key/value set whose per-type methods are generated from a single X-macro list,
 * once as pure virtuals in the interface and once as overrides in the concrete class. Entries lie
 * in a two-level map, first by type id and then by key, and are held through the untyped base
 * pbase; Parameter<TypeId> is the typed form that carries the value, the default and the changed
 * flag. The private templates take the type id as argument, so one body can serve all rows of the
 * list. The text dump is kept in m_text beside the entries, so a change to the entries has to be
 * followed by Refresh.
 */
#pragma once

#include "zokCore_export.h"

// Typed key/value set. An owner declares its settings (Add), a caller takes
// a copy, changes values (Set) and hands it back; the owner reads only what
// was changed (IsSet, then Get). The same key may exist once per type.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace zok {

// These numbers must agree with the ids in the X-macro below, which also select the value type. As
// keys of an ordered map they fix the dump order too: Bool (1) comes before Double (11) even when
// the Double was added first.
enum GenericParameterType : std::int32_t {
    GenericParameterType_Undefined = 0,
    GenericParameterType_Bool = 1,
    GenericParameterType_Int8 = 2,
    GenericParameterType_Uint8 = 3,
    GenericParameterType_Int16 = 4,
    GenericParameterType_Uint16 = 5,
    GenericParameterType_Int32 = 6,
    GenericParameterType_Uint32 = 7,
    GenericParameterType_Int64 = 8,
    GenericParameterType_Uint64 = 9,
    GenericParameterType_Float = 10,
    GenericParameterType_Double = 11,
    GenericParameterType_String = 12,
};
// "Undefined", "Bool", "Int8", ... "String"; "Undefined" outside the table.
ZOKCORE_API const char* GetGenericParameterTypeName(std::int32_t type);

// X-macro of the value types: (display name, stored type, type id).
#define ZOK_GENERIC_PARAMETER_TYPES(X) \
    X(Bool, bool, 1)                   \
    X(Int8, std::int8_t, 2)            \
    X(Uint8, std::uint8_t, 3)          \
    X(Int16, std::int16_t, 4)          \
    X(Uint16, std::uint16_t, 5)        \
    X(Int32, std::int32_t, 6)          \
    X(Uint32, std::uint32_t, 7)        \
    X(Int64, std::int64_t, 8)          \
    X(Uint64, std::uint64_t, 9)        \
    X(Float, float, 10)                \
    X(Double, double, 11)              \
    X(String, std::string, 12)

class ZOKCORE_API IGenericParameters {
public:
    virtual ~IGenericParameters() = default;

// A row such as Int32 expands to AddInt32, GetInt32, SetInt32, HasInt32, IsSetInt32 and
// RemoveInt32. A new row therefore adds six pure virtuals that each concrete implementation has to
// supply.
#define ZOK_GENERIC_PARAMETER_DECLARE(NAME, TYPE, ID)                 \
    virtual void Add##NAME(const std::string& key, const TYPE& value) = 0; \
    virtual TYPE Get##NAME(const std::string& key) const = 0;         \
    virtual void Set##NAME(const std::string& key, const TYPE& value) = 0; \
    virtual bool Has##NAME(const std::string& key) const = 0;         \
    virtual bool IsSet##NAME(const std::string& key) const = 0;       \
    virtual void Remove##NAME(const std::string& key) = 0;
    ZOK_GENERIC_PARAMETER_TYPES(ZOK_GENERIC_PARAMETER_DECLARE)
#undef ZOK_GENERIC_PARAMETER_DECLARE

    virtual void Clear() = 0;
    virtual void CopyFrom(const std::shared_ptr<const IGenericParameters>& source) = 0;
    // A source key that this set has not declared makes the call throw, with this set left as it
    // was.
    virtual void UpdateFrom(const std::shared_ptr<const IGenericParameters>& source) = 0;
    virtual std::string GetPrettyPrint(std::uint32_t numberOfSpaces) const = 0;
};

// Base of one entry: the text form of its current value.
class ZOKCORE_API pbase {
public:
    virtual ~pbase() = default;
    std::string m_valueText;
};

// Declared without a body on purpose of type checking: an id that has no row in the list fails to
// compile.
template <int TypeId>
struct GenericParameterValue;
// Maps an id back to its type, so GenericParameterValue<6>::type is std::int32_t.
#define ZOK_GENERIC_PARAMETER_VALUE(NAME, TYPE, ID) \
    template <>                                     \
    struct GenericParameterValue<ID> {              \
        using type = TYPE;                          \
    };
ZOK_GENERIC_PARAMETER_TYPES(ZOK_GENERIC_PARAMETER_VALUE)
#undef ZOK_GENERIC_PARAMETER_VALUE

template <int TypeId>
class Parameter : public pbase {
public:
    using value_type = typename GenericParameterValue<TypeId>::type;

    // Value and default start equal, and m_isDefault starts true.
    Parameter(std::string name, const value_type& value)
        : m_name(std::move(name)), m_value(value), m_defaultValue(value) {}

    std::string m_name;
    value_type m_value;
    value_type m_defaultValue;
    // Kept apart from the values, because comparing them could not tell an untouched entry from
    // one set to its own default.
    bool m_isDefault = true;
};

class ZOKCORE_API GenericParameters final : public IGenericParameters {
public:
    using Entries = std::map<std::int32_t, std::map<std::string, std::shared_ptr<pbase>>>;

    GenericParameters() = default;

#define ZOK_GENERIC_PARAMETER_OVERRIDE(NAME, TYPE, ID)                     \
    void Add##NAME(const std::string& key, const TYPE& value) override;    \
    TYPE Get##NAME(const std::string& key) const override;                 \
    void Set##NAME(const std::string& key, const TYPE& value) override;    \
    bool Has##NAME(const std::string& key) const override;                 \
    bool IsSet##NAME(const std::string& key) const override;               \
    void Remove##NAME(const std::string& key) override;
    ZOK_GENERIC_PARAMETER_TYPES(ZOK_GENERIC_PARAMETER_OVERRIDE)
#undef ZOK_GENERIC_PARAMETER_OVERRIDE

    void Clear() override;
    void CopyFrom(const std::shared_ptr<const IGenericParameters>& source) override;
    void UpdateFrom(const std::shared_ptr<const IGenericParameters>& source) override;
    std::string GetPrettyPrint(std::uint32_t numberOfSpaces) const override;

private:
    template <int TypeId>
    void Add(const std::string& key, const typename Parameter<TypeId>::value_type& value);
    // Const, yet it returns a modifiable entry: the map stores shared_ptr, and constness of the
    // pointer does not reach the object behind it. A change made through the reference is seen by
    // each set that shares the entry.
    template <int TypeId>
    Parameter<TypeId>& Find(const std::string& key) const;
    template <int TypeId>
    void Set(const std::string& key, const typename Parameter<TypeId>::value_type& value);
    // Takes the id at run time, since presence can be decided without knowing the value type.
    bool Has(std::int32_t type, const std::string& key) const;
    template <int TypeId>
    bool IsSet(const std::string& key) const;
    void Remove(std::int32_t type, const std::string& key);

    std::string BuildText(std::uint32_t numberOfSpaces) const;
    // Rebuilds the whole text from m_entries.
    void Refresh() { m_text = BuildText(0); }

    Entries m_entries;
    std::string m_text;  // dump with indentation 0; empty while new or cleared
};

ZOKCORE_API std::shared_ptr<IGenericParameters> CreateGenericParameters();
// A new set on which CopyFrom(source) was called.
ZOKCORE_API std::shared_ptr<IGenericParameters> CreateGenericParameters(const std::shared_ptr<const IGenericParameters>& source);

}  // namespace zok
