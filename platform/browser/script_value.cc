/*
 * Holds the values that native code and page script exchange, and the contexts in which calls run.
 * A value is a tagged record: the Create functions set the tag and the matching fields, and the
 * scalar getters check the tag and give a neutral default on a mismatch. A call passes from
 * ExecuteFunctionWithContext, which enters the context, through the function body to a native
 * handler; an error comes back as text beside a null result. Entered contexts sit in a per-thread
 * list, so Enter and Exit must pair on one thread.
 */
#include "platform/browser/script_value.h"

#include <cmath>
#include <limits>

#include "platform/browser/browser.h"
#include "platform/browser/thread_check.h"

namespace tav::browser {

namespace {

// The innermost context is last, and one entered twice appears twice. Weak references keep an
// entry from prolonging a context's life.
thread_local std::vector<std::weak_ptr<ScriptContext>> g_entered;

// A function made from a native handler: the handler gets its name and the arguments.
class NativeFunctionBody : public ScriptFunctionBody {
  public:
    NativeFunctionBody(std::string name, std::shared_ptr<NativeHandler> handler)
        : name_(std::move(name)), handler_(std::move(handler)) {}
    ScriptValuePtr Call(const ScriptValuePtr& receiver, const ScriptValueList& args,
                        std::string& exception) override {
        ScriptValuePtr retval;
        exception.clear();
        // Only the exception text and retval decide the outcome; a handler that leaves both unset
        // yields undefined, whatever bool it returns.
        handler_->Execute(name_, receiver, args, retval, exception);
        if (!exception.empty()) return nullptr;
        return retval ? retval : ScriptValue::CreateUndefined();
    }

  private:
    std::string name_;
    std::shared_ptr<NativeHandler> handler_;
};

}  // namespace

ScriptValuePtr ScriptValue::CreateUndefined() {
    return std::make_shared<ScriptValue>(Type::kUndefined);
}
ScriptValuePtr ScriptValue::CreateNull() { return std::make_shared<ScriptValue>(Type::kNull); }

ScriptValuePtr ScriptValue::CreateBool(bool value) {
    auto v = std::make_shared<ScriptValue>(Type::kBool);
    v->bool_ = value;
    return v;
}

ScriptValuePtr ScriptValue::CreateInt(int32_t value) {
    auto v = std::make_shared<ScriptValue>(Type::kInt);
    v->int_ = value;
    // Kept in both fields so that GetDouble can read double_ for either number type.
    v->double_ = value;
    return v;
}

ScriptValuePtr ScriptValue::CreateDouble(double value) {
    auto v = std::make_shared<ScriptValue>(Type::kDouble);
    v->double_ = value;
    return v;
}

ScriptValuePtr ScriptValue::CreateString(std::string utf8) {
    auto v = std::make_shared<ScriptValue>(Type::kString);
    v->text_ = std::move(utf8);
    return v;
}

ScriptValuePtr ScriptValue::CreateArray(int length) {
    auto v = std::make_shared<ScriptValue>(Type::kArray);
    // Each slot gets its own undefined object; a zero or negative length leaves the array empty.
    for (int i = 0; i < length; ++i) v->elements_.push_back(CreateUndefined());
    return v;
}

ScriptValuePtr ScriptValue::CreateObject() { return std::make_shared<ScriptValue>(Type::kObject); }

ScriptValuePtr ScriptValue::CreateFunction(std::string name,
                                           std::shared_ptr<NativeHandler> handler) {
    if (!handler) return nullptr;
    // The name is copied here because the next line still needs it: the body passes it to the
    // handler, the value reports it as its function name.
    auto body = std::make_shared<NativeFunctionBody>(name, std::move(handler));
    return CreateFunction(std::move(name), std::move(body));
}

ScriptValuePtr ScriptValue::CreateFunction(std::string name,
                                           std::shared_ptr<ScriptFunctionBody> body) {
    if (!body) return nullptr;
    auto v = std::make_shared<ScriptValue>(Type::kFunction);
    v->text_ = std::move(name);
    v->body_ = std::move(body);
    return v;
}

bool ScriptValue::IsInt() const {
    if (type_ == Type::kInt) return true;
    if (type_ != Type::kDouble) return false;
    // -0 is not an int in script engines.
    if (double_ == 0.0 && std::signbit(double_)) return false;
    // 3.0 passes, 3.5 fails the trunc test, and 2147483648.0 fails the upper bound.
    return std::isfinite(double_) && std::trunc(double_) == double_ &&
           double_ >= std::numeric_limits<int32_t>::min() &&
           double_ <= std::numeric_limits<int32_t>::max();
}

bool ScriptValue::GetBool() const { return type_ == Type::kBool ? bool_ : false; }

int32_t ScriptValue::GetInt() const {
    if (type_ == Type::kInt) return int_;
    // The range is tested before the cast because converting an out-of-range double is undefined
    // in C++. The cast drops the fraction, so 3.9 gives 3 and -3.9 gives -3, while NaN and 3e9
    // give 0.
    if (type_ == Type::kDouble && std::isfinite(double_) &&
        double_ >= std::numeric_limits<int32_t>::min() &&
        double_ <= std::numeric_limits<int32_t>::max())
        return static_cast<int32_t>(double_);
    return 0;
}

double ScriptValue::GetDouble() const { return IsNumber() ? double_ : 0.0; }

std::string ScriptValue::GetString() const {
    return type_ == Type::kString ? text_ : std::string();
}

ScriptValuePtr ScriptValue::GetValue(int index) const {
    if (type_ != Type::kArray || index < 0 || index >= static_cast<int>(elements_.size()))
        return nullptr;
    return elements_[index];
}

bool ScriptValue::SetValue(int index, ScriptValuePtr value) {
    if (type_ != Type::kArray || index < 0 || !value) return false;
    // Writing index 4 of a two-element array appends undefined at 2, 3 and 4, then replaces the
    // last.
    if (index >= static_cast<int>(elements_.size())) {
        while (static_cast<int>(elements_.size()) <= index) elements_.push_back(CreateUndefined());
    }
    elements_[index] = std::move(value);
    return true;
}

bool ScriptValue::HasValue(const std::string& key) const {
    return IsObject() && properties_.count(key) != 0;
}

ScriptValuePtr ScriptValue::GetValue(const std::string& key) const {
    if (!IsObject()) return nullptr;
    auto it = properties_.find(key);
    return it == properties_.end() ? nullptr : it->second.value;
}

bool ScriptValue::SetValue(const std::string& key, ScriptValuePtr value, bool read_only) {
    if (!IsObject() || !value) return false;
    auto it = properties_.find(key);
    // Once a property is read-only, both setting and deleting it answer false; only Clear removes
    // it. A writable one takes its flag from the latest write.
    if (it != properties_.end() && it->second.read_only) return false;
    properties_[key] = Property{std::move(value), read_only};
    return true;
}

bool ScriptValue::DeleteValue(const std::string& key) {
    // No type test is needed: SetValue refuses values that are not objects, so their map is empty.
    auto it = properties_.find(key);
    if (it == properties_.end() || it->second.read_only) return false;
    properties_.erase(it);
    return true;
}

std::vector<std::string> ScriptValue::GetKeys() const {
    std::vector<std::string> keys;
    // Keys come in the map's sorted order, not in insertion order, and array elements are not
    // among them.
    for (const auto& [key, prop] : properties_) keys.push_back(key);
    return keys;
}

ScriptValuePtr ScriptValue::ExecuteFunctionWithContext(const ScriptContextPtr& context,
                                                       const ScriptValuePtr& receiver,
                                                       const ScriptValueList& args,
                                                       std::string* exception) {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    std::string error;
    ScriptValuePtr result;
    if (!IsFunction() || !body_) {
        error = "TypeError: not a function";
    } else if (context && !context->IsValid()) {
        error = "Error: the script context is gone";
    } else {
        // Keep the body alive even if the call clears this value.
        auto body = body_;
        // A null context is accepted: nothing is entered and the body runs under whatever context
        // was already current.
        ScopedContextEntry entry(context);
        result = body->Call(receiver, args, error);
    }
    // If a body sets both a result and an error, the error wins.
    if (!error.empty()) result = nullptr;
    // Written on success too, as an empty string, so a caller can reuse the variable between
    // calls.
    if (exception) *exception = error;
    return result;
}

void ScriptValue::Clear() {
    // Move out first: clearing may drop the last reference to values that clear us again.
    auto elements = std::move(elements_);
    auto properties = std::move(properties_);
    auto body = std::move(body_);
    // A moved-from container has unspecified contents, so both are emptied explicitly. The old
    // contents die with the locals at return, when this value already looks empty to anything that
    // reenters.
    elements_.clear();
    properties_.clear();
}

ScriptContext::ScriptContext(std::shared_ptr<Browser> browser, std::shared_ptr<Frame> frame)
    : browser_(std::move(browser)),
      frame_(std::move(frame)),
      global_(ScriptValue::CreateObject()) {}

ScriptContext::~ScriptContext() = default;

void ScriptContext::Enter() {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    g_entered.push_back(weak_from_this());
}

void ScriptContext::Exit() {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    // Removes the innermost entry of this context even if others were entered after it: A, B, A, B
    // minus B leaves A, B, A. Without an entry nothing happens.
    for (auto it = g_entered.rbegin(); it != g_entered.rend(); ++it) {
        if (it->lock().get() == this) {
            // A reverse iterator's base() points one past its element, so the iterator is advanced
            // first to erase the element itself.
            g_entered.erase(std::next(it).base());
            return;
        }
    }
}

ScriptContextPtr ScriptContext::GetCurrent() {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    for (auto it = g_entered.rbegin(); it != g_entered.rend(); ++it) {
        // Entries whose context has already been destroyed are skipped, not removed.
        if (auto context = it->lock()) return context;
    }
    return nullptr;
}

void ScriptContext::Invalidate() {
    TAV_DCHECK_CURRENTLY_ON(kRenderer);
    // Set before the clearing, so a call attempted while values are being dropped is refused.
    valid_ = false;
    if (global_) {
        // From here GetGlobal answers nullptr, and a repeated Invalidate has nothing left to
        // clear; the local keeps the object alive during Clear.
        auto global = std::move(global_);
        global->Clear();
    }
}

}  // namespace tav::browser
