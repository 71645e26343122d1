/*
 * Describes table columns and turns them into SQL text. A FieldSet copies an array of Field
 * objects, numbers them by position and builds a hash table from name to position, which the
 * lookups by name then probe. The column lists are joined in the same order as the positions, so a
 * position found by name also fits the text.
 */
#include "database/sql_field.h"

#include <cstdint>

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

// Truth values and times share INTEGER with whole numbers, so the declared SQL type alone can't
// tell them apart. A type without a case gives an empty text, which leaves the column undeclared
// in type.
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
    // Without a type name the text ends in a space, as in "a ", which the trim removes.
    return trim(text);
}

// The array must end with an element whose isEnd() is true, as nothing else stops the loop. A null
// array leaves the set without slots.
FieldSet::FieldSet(const Field* definition) {
    if (definition == nullptr) return;
    for (int i = 0; !definition[i].isEnd(); ++i) {
        fields_.push_back(definition[i]);
        fields_.back().index_ = i;
    }
    index();
}

// Slots hold positions rather than pointers, so the copied table fits the copied fields without
// hashing again.
FieldSet::FieldSet(const FieldSet& other)
    : fields_(other.fields_),
      slots_(other.slots_),
      mask_(other.mask_),
      keyIndex_(other.keyIndex_),
      uniqueNames_(other.uniqueNames_) {}

FieldSet& FieldSet::operator=(const FieldSet& other) {
    if (this != &other) {
        fields_ = other.fields_;
        slots_ = other.slots_;
        mask_ = other.mask_;
        keyIndex_ = other.keyIndex_;
        uniqueNames_ = other.uniqueNames_;
    }
    return *this;
}

namespace {

// FNV-1a: column names are short, so a byte-wise hash beats the standard library's.
uint32_t NameHash(std::string_view name) {
    uint32_t h = 2166136261u;
    for (unsigned char c : name) h = (h ^ c) * 16777619u;
    return h;
}

}  // namespace

void FieldSet::index() {
    keyIndex_ = -1;
    uniqueNames_ = true;
    // The size stays a power of two so that the mask can replace a modulo: 5 fields need 20 slots,
    // giving size 32 and mask 31.
    size_t size = 16;
    while (size < 4 * fields_.size()) size *= 2;  // mostly empty: probes stay short
    slots_.assign(size, Slot{0, -1});
    mask_ = size - 1;
    for (int i = 0; i < count(); ++i) {
        const std::string& name = fields_[i].name_;
        const uint32_t hash = NameHash(name);
        for (size_t s = hash & mask_;; s = (s + 1) & mask_) {
            Slot& slot = slots_[s];
            if (slot.position < 0) {
                slot = Slot{hash, i};
                break;
            }
            if (slot.hash == hash && fields_[slot.position].name_ == name) {
                slot.position = i;  // a later column of the same name wins
                uniqueNames_ = false;
                break;
            }
        }
        if (keyIndex_ < 0 && fields_[i].isKey()) keyIndex_ = i;
    }
}

int FieldSet::find(std::string_view name) const {
    // Probing needs at least one free slot to stop at, and a set made from null has no slots at
    // all.
    if (slots_.empty()) return -1;
    const uint32_t hash = NameHash(name);
    for (size_t s = hash & mask_;; s = (s + 1) & mask_) {
        const Slot& slot = slots_[s];
        if (slot.position < 0) return -1;
        if (slot.hash == hash && fields_[slot.position].name_ == name) return slot.position;
    }
}

const Field* FieldSet::getByIndex(int index) const {
    if (index < 0 || index >= count()) return nullptr;
    // The pointer leads into this set's own storage, so it must not outlive the set or an
    // assignment to it.
    return &fields_[index];
}

const Field* FieldSet::getByName(const std::string& name) const {
    int i = indexOf(name);
    return i < 0 ? nullptr : &fields_[i];
}

int FieldSet::indexOf(const std::string& name) const { return find(name); }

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
