#pragma once
// Script values, native functions and script contexts of a renderer. Nothing is locked: a value
// belongs to one thread at a time (the browser process carries the values of a renderer's call
// in them too); contexts, and every call into script, belong to the renderer thread.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace tav::browser {

class Browser;
class Frame;
class ScriptContext;
class ScriptValue;
using ScriptValuePtr = std::shared_ptr<ScriptValue>;
using ScriptValueList = std::vector<ScriptValuePtr>;
using ScriptContextPtr = std::shared_ptr<ScriptContext>;

// Native code behind script functions. Execute answers whether it handled the call; a
// non-empty exception text is thrown at the caller in place of the result.
class NativeHandler {
  public:
    virtual ~NativeHandler() = default;
    virtual bool Execute(const std::string& name, const ScriptValuePtr& receiver,
                         const ScriptValueList& args, ScriptValuePtr& retval,
                         std::string& exception) = 0;
};

// The body of a function value: native functions, extension wrappers, and the page's own
// functions (which each backend provides its own way).
class ScriptFunctionBody {
  public:
    virtual ~ScriptFunctionBody() = default;
    // Returns the result (undefined when none) or nullptr with the exception text set.
    virtual ScriptValuePtr Call(const ScriptValuePtr& receiver, const ScriptValueList& args,
                                std::string& exception) = 0;
};

class ScriptValue {
  public:
    enum class Type {
        kUndefined,
        kNull,
        kBool,
        kInt,
        kDouble,
        kString,
        kArray,
        kObject,
        kFunction
    };

    static ScriptValuePtr CreateUndefined();
    static ScriptValuePtr CreateNull();
    static ScriptValuePtr CreateBool(bool value);
    static ScriptValuePtr CreateInt(int32_t value);
    static ScriptValuePtr CreateDouble(double value);
    static ScriptValuePtr CreateString(std::string utf8);
    static ScriptValuePtr CreateArray(int length);
    static ScriptValuePtr CreateObject();
    // A function that calls handler->Execute with its own name and the arguments as given.
    static ScriptValuePtr CreateFunction(std::string name, std::shared_ptr<NativeHandler> handler);
    static ScriptValuePtr CreateFunction(std::string name,
                                         std::shared_ptr<ScriptFunctionBody> body);

    Type GetType() const { return type_; }
    bool IsUndefined() const { return type_ == Type::kUndefined; }
    bool IsNull() const { return type_ == Type::kNull; }
    bool IsBool() const { return type_ == Type::kBool; }
    // As in script engines: any number that is integral and fits 32 bits is an int.
    bool IsInt() const;
    bool IsNumber() const { return type_ == Type::kInt || type_ == Type::kDouble; }
    bool IsString() const { return type_ == Type::kString; }
    bool IsArray() const { return type_ == Type::kArray; }
    // Arrays and functions are objects too.
    bool IsObject() const { return type_ >= Type::kArray; }
    bool IsFunction() const { return type_ == Type::kFunction; }

    bool GetBool() const;
    int32_t GetInt() const;
    double GetDouble() const;
    std::string GetString() const;
    const std::string& GetFunctionName() const { return text_; }

    // Arrays.
    int GetArrayLength() const { return static_cast<int>(elements_.size()); }
    ScriptValuePtr GetValue(int index) const;
    bool SetValue(int index, ScriptValuePtr value);

    // Objects (and the named properties of arrays and functions).
    bool HasValue(const std::string& key) const;
    ScriptValuePtr GetValue(const std::string& key) const;  // nullptr when missing
    bool SetValue(const std::string& key, ScriptValuePtr value, bool read_only = false);
    bool DeleteValue(const std::string& key);
    std::vector<std::string> GetKeys() const;

    // Calls a function inside the context (entered for the call). Returns the result, or
    // nullptr with *exception set when the function threw or the value is no function.
    ScriptValuePtr ExecuteFunctionWithContext(const ScriptContextPtr& context,
                                              const ScriptValuePtr& receiver,
                                              const ScriptValueList& args,
                                              std::string* exception = nullptr);

    // Identity, as the script engine's strict equality for objects.
    bool IsSame(const ScriptValuePtr& other) const { return other.get() == this; }

    // Drops everything the value refers to (properties, elements, function body); used when a
    // context goes so that no reference cycle through it outlives it.
    void Clear();

    explicit ScriptValue(Type type) : type_(type) {}

  private:
    struct Property {
        ScriptValuePtr value;
        bool read_only = false;
    };
    Type type_;
    bool bool_ = false;
    int32_t int_ = 0;
    double double_ = 0.0;
    std::string text_;  // string value, or a function's name
    std::vector<ScriptValuePtr> elements_;
    std::map<std::string, Property> properties_;
    std::shared_ptr<ScriptFunctionBody> body_;
};

// One script context: the global scope of one document of one frame. The browser side never
// sees these. Enter/Exit keep a per-thread stack so that native code can ask for the
// current context.
class ScriptContext : public std::enable_shared_from_this<ScriptContext> {
  public:
    ScriptContext(std::shared_ptr<Browser> browser, std::shared_ptr<Frame> frame);
    ~ScriptContext();

    std::shared_ptr<Browser> GetBrowser() const { return browser_; }
    std::shared_ptr<Frame> GetFrame() const { return frame_; }
    ScriptValuePtr GetGlobal() const { return global_; }
    bool IsValid() const { return valid_; }
    bool IsSame(const ScriptContextPtr& other) const { return other.get() == this; }

    void Enter();
    void Exit();
    // The innermost entered context of this thread, or nullptr.
    static ScriptContextPtr GetCurrent();

    // Marks the context gone and clears its global object. Called by the backend after the
    // release has been announced.
    void Invalidate();

  private:
    std::shared_ptr<Browser> browser_;
    std::shared_ptr<Frame> frame_;
    ScriptValuePtr global_;
    bool valid_ = true;
};

// Enters a context for the life of the object.
class ScopedContextEntry {
  public:
    explicit ScopedContextEntry(ScriptContextPtr context) : context_(std::move(context)) {
        if (context_) context_->Enter();
    }
    ~ScopedContextEntry() {
        if (context_) context_->Exit();
    }
    ScopedContextEntry(const ScopedContextEntry&) = delete;
    ScopedContextEntry& operator=(const ScopedContextEntry&) = delete;

  private:
    ScriptContextPtr context_;
};

}  // namespace tav::browser
