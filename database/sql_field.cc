#include "database/sql_field.h"

namespace sql {

Field::Field(FieldUse use) : use_(use), type_(TypeNone), flags_(FlagNone) {
    if (use == UseKey) {
        name_ = "_ID";
        type_ = TypeInteger;
        flags_ = FlagPrimaryKey;
    }
}

Field::Field(std::string name, FieldType type, int flags)
    : name_(std::move(name)), use_(UseColumn), type_(type), flags_(flags) {}

std::string Field::typeName() const {
    switch (type_) {
        case TypeInteger:
        case TypeBool:
        case TypeTime:
            return "INTEGER";
        case TypeText:
            return "TEXT";
        case TypeReal:
            return "REAL";
        default:
            return "";
    }
}

std::string Field::definition() const {
    std::string text = name_ + " " + typeName();
    if (isPrimaryKey()) text += " PRIMARY KEY";
    if (isNotNull()) text += " NOT NULL";
    return trim(text);
}

FieldSet::FieldSet(const Field* definition) {
    if (definition == nullptr) return;
    for (int i = 0; !definition[i].isEnd(); ++i) {
        fields_.push_back(definition[i]);
        fields_.back().index_ = i;
    }
    index();
}

FieldSet::FieldSet(const FieldSet& other) : fields_(other.fields_) { index(); }

FieldSet& FieldSet::operator=(const FieldSet& other) {
    if (this != &other) {
        fields_ = other.fields_;
        index();
    }
    return *this;
}

void FieldSet::index() {
    byName_.clear();
    keyIndex_ = -1;
    for (int i = 0; i < count(); ++i) {
        byName_[fields_[i].name_] = i;  // a later column of the same name wins
        if (keyIndex_ < 0 && fields_[i].isKey()) keyIndex_ = i;
    }
}

const Field* FieldSet::getByIndex(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    return &fields_[index];
}

const Field* FieldSet::getByName(const std::string& name) const {
    int i = indexOf(name);
    return i < 0 ? nullptr : &fields_[i];
}

int FieldSet::indexOf(const std::string& name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? -1 : it->second;
}

std::string FieldSet::definition() const {
    std::string text;
    for (int i = 0; i < count(); ++i) {
        if (i > 0) text += ", ";
        text += fields_[i].definition();
    }
    return text;
}

std::string FieldSet::names() const {
    std::string text;
    for (int i = 0; i < count(); ++i) {
        if (i > 0) text += ", ";
        text += fields_[i].name_;
    }
    return text;
}

}  // namespace sql
