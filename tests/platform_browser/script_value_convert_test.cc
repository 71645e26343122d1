/*
 * Checks the conversion between ListValue, the type that carries message arguments, and script
 * arrays. Elements must keep their kind and position in both directions, nested lists included.
 * Copying an array back into a list must also stop at some depth, so that extreme nesting cannot
 * exhaust the stack.
 */
#include "platform/browser/script_value_convert.h"

#include <gtest/gtest.h>

namespace tav::browser {
namespace {

TEST(ScriptValueConvertTest, ListsAndArraysRoundTripWithTheirKinds) {
    ListValue list;
    list.SetInt(0, 7);
    list.SetDouble(1, 2.5);
    list.SetString(2, "名字");
    list.SetBool(3, false);
    list.SetNull(4);
    ListValue inner;
    inner.SetString(0, "x");
    list.SetList(5, inner);

    const ScriptValuePtr array = ListToV8Array(list);
    ASSERT_TRUE(array->IsArray());
    ASSERT_EQ(array->GetArrayLength(), 6);
    EXPECT_EQ(array->GetValue(0)->GetInt(), 7);
    EXPECT_DOUBLE_EQ(array->GetValue(1)->GetDouble(), 2.5);
    EXPECT_EQ(array->GetValue(2)->GetString(), "名字");
    EXPECT_FALSE(array->GetValue(3)->GetBool());
    EXPECT_TRUE(array->GetValue(4)->IsNull());
    EXPECT_EQ(array->GetValue(5)->GetValue(0)->GetString(), "x");

    ListValue back;
    CopyV8ArrayToList(array, back);
    ASSERT_EQ(back.GetSize(), 6u);
    // Kinds are checked as well as values, since 7 coming back as a double would still look like
    // the same number.
    EXPECT_EQ(back.GetType(0), ValueType::kInt);
    EXPECT_EQ(back.GetType(1), ValueType::kDouble);
    EXPECT_EQ(back.GetString(2), "名字");
    EXPECT_EQ(back.GetType(3), ValueType::kBool);
    EXPECT_EQ(back.GetType(4), ValueType::kNull);
    EXPECT_EQ(back.GetList(5).GetString(0), "x");
}

TEST(ScriptValueConvertTest, DeepNestingIsCutInsteadOfRecursingWithoutEnd) {
    ScriptValuePtr outer = ScriptValue::CreateArray(1);
    ScriptValuePtr current = outer;
    // Each round puts a new array into slot 0 of the previous one, giving 1000 levels below outer.
    for (int depth = 0; depth < 1000; ++depth) {
        ScriptValuePtr next = ScriptValue::CreateArray(1);
        current->SetValue(0, next);
        current = next;
    }
    ListValue list;
    CopyV8ArrayToList(outer, list);
    int depth = 0;
    for (ListValue level = list; level.GetSize() == 1 && level.GetType(0) == ValueType::kList;
         level = level.GetList(0))
        ++depth;
    // The exact limit is left open; the test only requires that the copy ends before the full
    // depth.
    EXPECT_LT(depth, 1000);
}

}  // namespace
}  // namespace tav::browser
