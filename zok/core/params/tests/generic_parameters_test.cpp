/*
 * Checks the generic parameter set through its interface: the life of an entry, the text dump, and
 * what two sets share after CopyFrom or UpdateFrom. The central rule is that sets share the entry
 * objects but each keeps its own list of keys, so a value set through one is seen through the
 * other while adding or removing is not. Failing calls are compared by their exact message and
 * followed by a check that the set is unchanged. The dump serves as a cheap snapshot for that
 * purpose.
 */
#include "zok/core/params/generic_parameters.h"

#include "zok/core/params/tests/params_test_support.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

namespace {

using zok::IGenericParameters;

using zok::params_test::ErrorText;

// Indentation 0 gives the empty text of a new set, whereas another indentation prints the heading
// even without entries. The two cases differ, so callers cannot take an empty set to mean an empty
// dump.
TEST(GenericParameters, NewSetDumpsNothingAtZeroIndent) {
    auto set = zok::CreateGenericParameters();
    EXPECT_EQ(set->GetPrettyPrint(0), "");
    EXPECT_EQ(set->GetPrettyPrint(2), "  Generic Parameters:\n");
}

TEST(GenericParameters, AddSetGetLifecycle) {
    auto set = zok::CreateGenericParameters();
    set->AddInt32("x", 5);
    EXPECT_TRUE(set->HasInt32("x"));
    // The lookup goes by exact type: an Int32 entry is not found as Int64, with no widening.
    EXPECT_FALSE(set->HasInt64("x"));
    // IsSet tells whether Set was called since the last Add. A value that came with Add counts as
    // a default.
    EXPECT_FALSE(set->IsSetInt32("x"));
    EXPECT_EQ(set->GetInt32("x"), 5);
    set->SetInt32("x", 7);
    EXPECT_EQ(set->GetInt32("x"), 7);
    EXPECT_TRUE(set->IsSetInt32("x"));
    set->AddInt32("x", 9);  // adding again starts over
    EXPECT_EQ(set->GetInt32("x"), 9);
    EXPECT_FALSE(set->IsSetInt32("x"));
    set->RemoveInt32("x");
    EXPECT_FALSE(set->HasInt32("x"));
    // Removing a key that was never added is allowed and does nothing.
    set->RemoveInt32("never");
    EXPECT_FALSE(set->IsSetInt32("never"));
    // Asks for a type that has no entries at all in this set, beside the line above where the
    // Int32 group has existed.
    EXPECT_FALSE(set->IsSetBool("never"));
}

// Every type round-trips its extremes and prints its text form.
TEST(GenericParameters, EveryTypeStoresAndPrints) {
    auto set = zok::CreateGenericParameters();
    set->AddBool("b", true);
    // The 8-bit types must print as numbers. Streamed without a conversion, -5 and 200 would come
    // out as single characters.
    set->AddInt8("i8", -5);
    set->AddUint8("u8", 200);
    set->AddInt16("i16", std::numeric_limits<std::int16_t>::min());
    set->AddUint16("u16", 65535);
    set->AddInt32("i32", std::numeric_limits<std::int32_t>::min());
    set->AddUint32("u32", 4294967295u);
    set->AddInt64("i64", std::numeric_limits<std::int64_t>::min());
    set->AddUint64("u64", std::numeric_limits<std::uint64_t>::max());
    set->AddFloat("f", 0.1f);
    set->AddDouble("d", 1234567.0);
    set->AddString("s", "");
    EXPECT_EQ(set->GetBool("b"), true);
    EXPECT_EQ(set->GetInt8("i8"), -5);
    EXPECT_EQ(set->GetUint8("u8"), 200);
    EXPECT_EQ(set->GetInt16("i16"), -32768);
    EXPECT_EQ(set->GetUint16("u16"), 65535);
    EXPECT_EQ(set->GetInt32("i32"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(set->GetUint32("u32"), 4294967295u);
    EXPECT_EQ(set->GetInt64("i64"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(set->GetUint64("u64"), std::numeric_limits<std::uint64_t>::max());
    // 0.1f has no exact binary form, so the check allows the few units of rounding that the gtest
    // macro accepts.
    EXPECT_FLOAT_EQ(set->GetFloat("f"), 0.1f);
    EXPECT_DOUBLE_EQ(set->GetDouble("d"), 1234567.0);
    EXPECT_EQ(set->GetString("s"), "");
    // Each type forms a group closed by a blank line. Floating-point text has six significant
    // digits, so 1234567 appears as 1.23457e+06; the dump is for reading and cannot restore the
    // value.
    EXPECT_EQ(set->GetPrettyPrint(0),
              "Generic Parameters:\n"
              "   Bool\n      b,True\n\n"
              "   Int8\n      i8,-5\n\n"
              "   Uint8\n      u8,200\n\n"
              "   Int16\n      i16,-32768\n\n"
              "   Uint16\n      u16,65535\n\n"
              "   Int32\n      i32,-2147483648\n\n"
              "   Uint32\n      u32,4294967295\n\n"
              "   Int64\n      i64,-9223372036854775808\n\n"
              "   Uint64\n      u64,18446744073709551615\n\n"
              "   Float\n      f,0.1\n\n"
              "   Double\n      d,1.23457e+06\n\n"
              "   String\n      s,\n\n");
    set->SetBool("b", false);
    set->SetString("s", "a,b");
    // Key and value are joined by a plain comma with no quoting, so the value "a,b" gives "s,a,b".
    const std::string text = set->GetPrettyPrint(0);
    EXPECT_NE(text.find("      b,False\n"), std::string::npos);
    EXPECT_NE(text.find("      s,a,b\n"), std::string::npos);
}

TEST(GenericParameters, DumpOrderAndIndentation) {
    auto set = zok::CreateGenericParameters();
    set->AddDouble("EditRate", -1.0);
    set->AddBool("is0BasedTC", true);
    set->SetDouble("EditRate", 25);
    // Bool is printed first although the Double was added first, as groups follow the type id. The
    // dump also shows the changed value 25 and not the default -1.
    EXPECT_EQ(set->GetPrettyPrint(0),
              "Generic Parameters:\n"
              "   Bool\n"
              "      is0BasedTC,True\n"
              "\n"
              "   Double\n"
              "      EditRate,25\n"
              "\n");
    // Added in the order b, ab, a and expected back as a, ab, b: keys are sorted within a group.
    set->AddInt32("b", 1);
    set->AddInt32("ab", 2);
    set->AddInt32("a", 3);
    set->AddDouble("x", 0.5);  // same key name under two types stays apart
    set->AddInt32("x", 4);
    EXPECT_EQ(set->GetPrettyPrint(1),
              " Generic Parameters:\n"
              "    Bool\n"
              "       is0BasedTC,True\n"
              "\n"
              "    Int32\n"
              "       a,3\n"
              "       ab,2\n"
              "       b,1\n"
              "       x,4\n"
              "\n"
              "    Double\n"
              "       EditRate,25\n"
              "       x,0.5\n"
              "\n");
    EXPECT_EQ(set->GetDouble("x"), 0.5);
    EXPECT_EQ(set->GetInt32("x"), 4);

    auto one = zok::CreateGenericParameters();
    one->AddBool("k", true);
    // Removing the last entry leaves the group heading behind, so the dump still names Bool. Clear
    // drops the groups too and brings back the empty text of a new set.
    one->RemoveBool("k");
    EXPECT_EQ(one->GetPrettyPrint(0), "Generic Parameters:\n   Bool\n\n");
    one->Clear();
    EXPECT_EQ(one->GetPrettyPrint(0), "");
    EXPECT_FALSE(one->HasBool("k"));
}

TEST(GenericParameters, CopySharesEntriesButNotMembership) {
    auto owner = zok::CreateGenericParameters();
    owner->AddDouble("EditRate", -1.0);
    owner->AddBool("is0BasedTC", false);
    auto copy = zok::CreateGenericParameters(std::shared_ptr<const IGenericParameters>(owner));
    EXPECT_EQ(copy->GetPrettyPrint(0), owner->GetPrettyPrint(0));
    // The Set goes through the copy, and the owner sees both the new value and the changed flag,
    // because both are stored in the shared entry.
    copy->SetDouble("EditRate", 25.0);
    EXPECT_EQ(owner->GetDouble("EditRate"), 25.0);  // entry objects are shared
    EXPECT_TRUE(owner->IsSetDouble("EditRate"));
    // Removing, adding and clearing work on the copy's own maps and leave the owner's keys alone.
    copy->RemoveBool("is0BasedTC");
    EXPECT_TRUE(owner->HasBool("is0BasedTC"));
    copy->AddInt32("extra", 1);
    EXPECT_FALSE(owner->HasInt32("extra"));
    copy->Clear();
    EXPECT_TRUE(owner->HasDouble("EditRate"));

    owner->CopyFrom(owner);  // copying itself changes nothing
    EXPECT_TRUE(owner->HasBool("is0BasedTC"));

    // Copying an empty set gives the empty text as well, not a bare heading.
    auto empty = zok::CreateGenericParameters(std::shared_ptr<const IGenericParameters>(zok::CreateGenericParameters()));
    EXPECT_EQ(empty->GetPrettyPrint(0), "");
}

TEST(GenericParameters, UpdateFromPointsAtSourceEntries) {
    auto owner = zok::CreateGenericParameters();
    owner->AddDouble("EditRate", -1.0);
    owner->AddBool("is0BasedTC", false);
    // The caller builds its own entry and does not copy the owner's, so at this point the two sets
    // share nothing.
    auto caller = zok::CreateGenericParameters();
    caller->AddDouble("EditRate", -1.0);
    caller->SetDouble("EditRate", 50.0);
    owner->UpdateFrom(caller);
    EXPECT_TRUE(owner->IsSetDouble("EditRate"));
    EXPECT_EQ(owner->GetDouble("EditRate"), 50.0);
    // A declared key that the source does not have keeps its own entry and its default state.
    EXPECT_FALSE(owner->IsSetBool("is0BasedTC"));
    EXPECT_NE(owner->GetPrettyPrint(0).find("EditRate,50\n"), std::string::npos);
    // After the update the owner holds the caller's entry object, so a later Set by the caller
    // changes what the owner reads, from 50 to 60, without a second UpdateFrom.
    caller->SetDouble("EditRate", 60.0);
    EXPECT_EQ(owner->GetDouble("EditRate"), 60.0);
    // Updating a set from itself must leave the values in place.
    owner->UpdateFrom(owner);
    EXPECT_EQ(owner->GetDouble("EditRate"), 60.0);

    // An undeclared key refuses the whole update.
    auto stranger = zok::CreateGenericParameters();
    // This declared key is here to catch a partial update. Bool sorts before Int32, so a single
    // pass that replaced entries as it went would have taken this one before reaching "unknown".
    stranger->AddBool("is0BasedTC", true);
    stranger->SetBool("is0BasedTC", true);
    stranger->AddInt32("unknown", 1);
    const std::string before = owner->GetPrettyPrint(0);
    EXPECT_EQ(ErrorText([&] { owner->UpdateFrom(stranger); }),
              "[Generic parameter Int32 \"unknown\" is not declared] \n");
    // The Bool is still unset, which shows that the keys are checked before the first entry is
    // replaced.
    EXPECT_FALSE(owner->IsSetBool("is0BasedTC"));
    EXPECT_EQ(owner->GetPrettyPrint(0), before);
}

// An implementation of the interface that is not the framework's set.
class Foreign : public IGenericParameters {
public:
// Has and IsSet answer true for any key, so the set cannot be refused for lacking entries. What
// the tests then see is the refusal of its class.
#define FOREIGN_OPS(NAME, TYPE, ID)                                  \
    void Add##NAME(const std::string&, const TYPE&) override {}      \
    TYPE Get##NAME(const std::string&) const override { return {}; } \
    void Set##NAME(const std::string&, const TYPE&) override {}      \
    bool Has##NAME(const std::string&) const override { return true; } \
    bool IsSet##NAME(const std::string&) const override { return true; } \
    void Remove##NAME(const std::string&) override {}
    ZOK_GENERIC_PARAMETER_TYPES(FOREIGN_OPS)
#undef FOREIGN_OPS
    void Clear() override {}
    // Never reached by the tests as a target; the body exists because the interface requires it.
    void CopyFrom(const std::shared_ptr<const IGenericParameters>&) override {}
    void UpdateFrom(const std::shared_ptr<const IGenericParameters>&) override {}
    std::string GetPrettyPrint(std::uint32_t) const override { return ""; }
};

TEST(GenericParameters, UndeclaredEntriesAndBadSourcesFail) {
    auto set = zok::CreateGenericParameters();
    set->AddInt32("x", 1);
    const std::string before = set->GetPrettyPrint(0);
    // The message names the requested type, Int64, and not the type under which "x" exists.
    EXPECT_EQ(ErrorText([&] { set->GetInt64("x"); }), "[Generic parameter Int64 \"x\" is not declared] \n");
    // A failed Set must not create the entry, which the next two checks confirm. Add is the way to
    // declare a key.
    EXPECT_EQ(ErrorText([&] { set->SetString("y", "v"); }), "[Generic parameter String \"y\" is not declared] \n");
    EXPECT_FALSE(set->HasString("y"));
    EXPECT_EQ(set->GetPrettyPrint(0), before);
    EXPECT_EQ(ErrorText([&] { set->CopyFrom(nullptr); }),
              "[CopyFrom: source generic parameters are null] [ Pointer is null ]\n");
    EXPECT_EQ(ErrorText([&] { set->UpdateFrom(nullptr); }),
              "[UpdateFrom: source generic parameters are null] [ Pointer is null ]\n");
    // The factory reports a null source with the text of CopyFrom, since it hands the pointer on.
    // The typed empty pointer selects the copying overload.
    EXPECT_EQ(ErrorText([] { zok::CreateGenericParameters(std::shared_ptr<const IGenericParameters>()); }),
              "[CopyFrom: source generic parameters are null] [ Pointer is null ]\n");
    auto foreign = std::make_shared<Foreign>();
    // A foreign implementation has no entry objects that could be shared, so it is refused with a
    // text of its own, distinct from the one for null.
    EXPECT_EQ(ErrorText([&] { set->CopyFrom(foreign); }),
              "[CopyFrom: source is not a GenericParameters] [ Pointer is null ]\n");
    EXPECT_EQ(ErrorText([&] { set->UpdateFrom(foreign); }),
              "[UpdateFrom: source is not a GenericParameters] [ Pointer is null ]\n");
    EXPECT_EQ(set->GetInt32("x"), 1);
}

}  // namespace
