#pragma once
// What a catch block is handling, as an error number and a description: a std::system_error's
// code, ENOMEM for a failed allocation, -1 for an exception that carries no number. errno tells
// of whatever last set it, not of an exception, and is not read. Header only, so that the
// evaluation library takes it too.
#include <cerrno>
#include <exception>
#include <new>
#include <string>
#include <system_error>

namespace tav {

struct CaughtException {
    int code = -1;
    std::string what;
};

// Inside a catch block only (it rethrows what is being handled).
inline CaughtException CaughtNow() {
    try {
        throw;
    } catch (const std::system_error& e) {
        return {e.code().value(), e.what()};
    } catch (const std::bad_alloc& e) {
        return {ENOMEM, e.what()};
    } catch (const std::exception& e) {
        return {-1, e.what()};
    } catch (...) {
        return {-1, "unknown exception"};
    }
}

}  // namespace tav
