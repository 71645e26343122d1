/*
 * Copies script arrays into message lists and lists back into script arrays, descending into
 * nested ones. The public functions start the two recursive helpers at depth 0, and each level
 * passes on depth plus one until the shared limit.
 */
#include "platform/browser/script_value_convert.h"

namespace tav::browser {

namespace {
// Nesting deeper than this is cut (as null): a page cannot make the converter recurse without end.
constexpr int kMaxDepth = 64;

void ArrayToList(const ScriptValuePtr& array, ListValue& list, int depth) {
    if (!array || !array->IsArray()) return;
    const int length = array->GetArrayLength();
    if (length == 0) return;
    // Sizing first gives every index a slot, so elements skipped below keep their place as null
    // and later ones do not shift.
    list.SetSize(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) {
        const ScriptValuePtr value = array->GetValue(i);
        const auto index = static_cast<std::size_t>(i);
        if (!value) continue;
        if (value->IsArray()) {
            // An array whose only element is itself thus becomes 64 lists nested inside the
            // outermost, the deepest holding null.
            if (depth >= kMaxDepth) continue;
            ListValue nested;
            ArrayToList(value, nested, depth + 1);
            list.SetList(index, std::move(nested));
        } else if (value->IsString()) {
            list.SetString(index, value->GetString());
        } else if (value->IsBool()) {
            list.SetBool(index, value->GetBool());
        } else if (value->IsInt()) {
            // Tested before IsNumber because IsInt also accepts integral doubles: 3.0 crosses as
            // the int 3, while 3.5 and -0.0 go on as doubles.
            list.SetInt(index, value->GetInt());
        } else if (value->IsNumber()) {
            list.SetDouble(index, value->GetDouble());
        }
    }
}

void ListToArray(const ListValue& list, const ScriptValuePtr& array, int depth) {
    if (!array || !array->IsArray()) return;
    // Writes only the list's own indexes: two entries copied into a five-element array leave
    // elements 2 to 4 as they were.
    for (std::size_t i = 0; i < list.GetSize(); ++i) {
        ScriptValuePtr value;
        switch (list.GetType(i)) {
            case ValueType::kBool:
                value = ScriptValue::CreateBool(list.GetBool(i));
                break;
            case ValueType::kInt:
                value = ScriptValue::CreateInt(list.GetInt(i));
                break;
            case ValueType::kDouble:
                value = ScriptValue::CreateDouble(list.GetDouble(i));
                break;
            case ValueType::kString:
                value = ScriptValue::CreateString(list.GetString(i));
                break;
            case ValueType::kList:
                if (depth < kMaxDepth) {
                    const ListValue nested = list.GetList(i);
                    value = ScriptValue::CreateArray(static_cast<int>(nested.GetSize()));
                    ListToArray(nested, value, depth + 1);
                }
                break;
            case ValueType::kNull:
                break;
        }
        // SetValue refuses a null pointer, so null entries and lists beyond the depth limit need a
        // real null value; otherwise the slot would keep its former content.
        array->SetValue(static_cast<int>(i), value ? value : ScriptValue::CreateNull());
    }
}

}  // namespace

void CopyV8ArrayToList(const ScriptValuePtr& array, ListValue& list) {
    ArrayToList(array, list, 0);
}

void CopyListToV8Array(const ListValue& list, const ScriptValuePtr& array) {
    ListToArray(list, array, 0);
}

ScriptValuePtr ListToV8Array(const ListValue& list) {
    // Created at full length, so the copy replaces placeholders instead of growing the array; an
    // empty list gives an empty array.
    auto array = ScriptValue::CreateArray(static_cast<int>(list.GetSize()));
    ListToArray(list, array, 0);
    return array;
}

}  // namespace tav::browser
