#pragma once
// List values and process messages: the data that travels between the browser and a renderer.
// Value semantics throughout: a message is copied when it is sent.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace tav::browser {

enum class ValueType { kNull, kBool, kInt, kDouble, kString, kList };

// An ordered list of typed entries. Setting an index past the end grows the list with nulls.
// Getters of the wrong type answer the type's zero value.
class ListValue {
  public:
    std::size_t GetSize() const { return entries_.size(); }
    void SetSize(std::size_t size) { entries_.resize(size); }
    void Clear() { entries_.clear(); }

    ValueType GetType(std::size_t index) const;
    // True when the list holds exactly as many values as `types`, each of its type: the check
    // every receiver of a process message makes before it reads the arguments.
    bool HasTypes(std::initializer_list<ValueType> types) const;
    bool GetBool(std::size_t index) const;
    int32_t GetInt(std::size_t index) const;
    double GetDouble(std::size_t index) const;
    std::string GetString(std::size_t index) const;  // UTF-8
    ListValue GetList(std::size_t index) const;

    void SetNull(std::size_t index);
    void SetBool(std::size_t index, bool value);
    void SetInt(std::size_t index, int32_t value);
    void SetDouble(std::size_t index, double value);
    void SetString(std::size_t index, std::string value);
    void SetList(std::size_t index, ListValue value);

    bool operator==(const ListValue& other) const;

  private:
    // Nested lists are immutable once stored, so copies may share them.
    using Entry = std::variant<std::monostate, bool, int32_t, double, std::string,
                               std::shared_ptr<const ListValue>>;
    Entry& Slot(std::size_t index);
    std::vector<Entry> entries_;
};

enum class ProcessId { kBrowser, kRenderer };

// A named message with an argument list.
class ProcessMessage {
  public:
    explicit ProcessMessage(std::string name) : name_(std::move(name)) {}
    static std::shared_ptr<ProcessMessage> Create(std::string name) {
        return std::make_shared<ProcessMessage>(std::move(name));
    }
    const std::string& GetName() const { return name_; }
    ListValue& GetArgumentList() { return args_; }
    const ListValue& GetArgumentList() const { return args_; }
    std::shared_ptr<ProcessMessage> Copy() const { return std::make_shared<ProcessMessage>(*this); }

  private:
    std::string name_;
    ListValue args_;
};
using ProcessMessagePtr = std::shared_ptr<ProcessMessage>;

}  // namespace tav::browser
