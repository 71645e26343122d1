#pragma once
// ProcessRole, BrowserOnlyGate and BrowserOnly<T>: the services of a TavRunner that only the
// browser process builds. Only the browser process owns the local databases, so a service that
// reaches them, or keeps what the browser's pages and queries hand each other, is built there
// alone; the renderer child's runner goes without it. A call through BrowserOnly reaches the
// service where it is built and the runner serves the browser process (a browser-built runner
// flagged as the renderer's refuses as well); anywhere else it is refused: logged, counted by
// the gate, and answered with the operation's failure value.
//
// Threads: any thread. The role and the services are fixed by the constructors; the count is
// atomic and the renderer flag is read atomically at each call.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// Which process a TavRunner serves; fixed when the runner is built.
enum class ProcessRole { kBrowser, kRenderer };

class BrowserOnlyGate {
  public:
    // `inRenderer` is the runner's renderer flag, read at each call.
    BrowserOnlyGate(ProcessRole role, const std::atomic<bool>& inRenderer)
        : role_(role), inRenderer_(inRenderer) {}
    BrowserOnlyGate(const BrowserOnlyGate&) = delete;
    BrowserOnlyGate& operator=(const BrowserOnlyGate&) = delete;

    ProcessRole role() const { return role_; }
    // Whether the browser-only services are built at all.
    bool Builds() const { return role_ == ProcessRole::kBrowser; }
    // Whether a call may reach them now.
    bool Open() const { return Builds() && !inRenderer_.load(); }
    // Logs and counts one refused call of `service`.
    void Refuse(const char* service) const;
    // How many calls were refused: each one is work that belongs to the browser process.
    size_t Refused() const { return refused_.load(); }

  private:
    const ProcessRole role_;
    const std::atomic<bool>& inRenderer_;
    mutable std::atomic<size_t> refused_{0};
};

template <typename T>
class BrowserOnly {
  public:
    // `make` (returning std::unique_ptr<T>) runs only where the gate builds the services.
    template <typename Make>
    BrowserOnly(const BrowserOnlyGate& gate, const char* name, Make&& make)
        : gate_(gate), name_(name) {
        if (gate_.Builds()) service_ = std::forward<Make>(make)();
    }
    BrowserOnly(const BrowserOnly&) = delete;
    BrowserOnly& operator=(const BrowserOnly&) = delete;

    // The service where it is built, else null; for the composition (start-up, shut-down,
    // handing it to another browser-only service), never as a way round the gate.
    T* get() const { return service_.get(); }

    // `fn` (a member function of T, or a callable taking T&) applied to the service with
    // `args` where the gate is open; refused elsewhere, answering the empty value of the
    // result type (false, 0, "", an empty map; nothing for void).
    template <typename Fn, typename... Args>
    std::invoke_result_t<Fn, T&, Args...> Call(Fn&& fn, Args&&... args) const {
        using Result = std::invoke_result_t<Fn, T&, Args...>;
        if (Pass())
            return std::invoke(std::forward<Fn>(fn), *service_, std::forward<Args>(args)...);
        if constexpr (!std::is_void_v<Result>) return Result{};
    }
    // The same with the failure value given: for a result without an empty value (a
    // reference) or an operation whose failure value is another.
    template <typename Failure, typename Fn, typename... Args>
    std::invoke_result_t<Fn, T&, Args...> CallOr(Failure&& failure, Fn&& fn, Args&&... args) const {
        if (Pass())
            return std::invoke(std::forward<Fn>(fn), *service_, std::forward<Args>(args)...);
        return std::forward<Failure>(failure);
    }

  private:
    bool Pass() const {
        if (service_ && gate_.Open()) return true;
        gate_.Refuse(name_);
        return false;
    }

    const BrowserOnlyGate& gate_;
    const char* name_;
    std::unique_ptr<T> service_;
};
