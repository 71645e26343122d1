#include "platform/browser/values.h"

namespace tav::browser {

ValueType ListValue::GetType(std::size_t index) const {
    if (index >= entries_.size()) return ValueType::kNull;
    return static_cast<ValueType>(entries_[index].index());
}

bool ListValue::HasTypes(std::initializer_list<ValueType> types) const {
    if (entries_.size() != types.size()) return false;
    std::size_t i = 0;
    for (ValueType type : types) {
        if (GetType(i++) != type) return false;
    }
    return true;
}

bool ListValue::GetBool(std::size_t index) const {
    if (index >= entries_.size()) return false;
    const bool* v = std::get_if<bool>(&entries_[index]);
    return v ? *v : false;
}

int32_t ListValue::GetInt(std::size_t index) const {
    if (index >= entries_.size()) return 0;
    const int32_t* v = std::get_if<int32_t>(&entries_[index]);
    return v ? *v : 0;
}

double ListValue::GetDouble(std::size_t index) const {
    if (index >= entries_.size()) return 0.0;
    if (const double* v = std::get_if<double>(&entries_[index])) return *v;
    // As the framework does, an int entry reads as a double too.
    if (const int32_t* i = std::get_if<int32_t>(&entries_[index])) return *i;
    return 0.0;
}

std::string ListValue::GetString(std::size_t index) const {
    if (index >= entries_.size()) return {};
    const std::string* v = std::get_if<std::string>(&entries_[index]);
    return v ? *v : std::string();
}

ListValue ListValue::GetList(std::size_t index) const {
    if (index >= entries_.size()) return {};
    const auto* v = std::get_if<std::shared_ptr<const ListValue>>(&entries_[index]);
    return (v && *v) ? **v : ListValue();
}

ListValue::Entry& ListValue::Slot(std::size_t index) {
    if (index >= entries_.size()) entries_.resize(index + 1);
    return entries_[index];
}

void ListValue::SetNull(std::size_t index) { Slot(index) = std::monostate{}; }
void ListValue::SetBool(std::size_t index, bool value) { Slot(index) = value; }
void ListValue::SetInt(std::size_t index, int32_t value) { Slot(index) = value; }
void ListValue::SetDouble(std::size_t index, double value) { Slot(index) = value; }
void ListValue::SetString(std::size_t index, std::string value) { Slot(index) = std::move(value); }
void ListValue::SetList(std::size_t index, ListValue value) {
    Slot(index) = std::make_shared<const ListValue>(std::move(value));
}

bool ListValue::operator==(const ListValue& other) const {
    if (entries_.size() != other.entries_.size()) return false;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (GetType(i) != other.GetType(i)) return false;
        if (GetType(i) == ValueType::kList) {
            if (!(GetList(i) == other.GetList(i))) return false;
        } else if (entries_[i] != other.entries_[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace tav::browser
