#pragma once
// Shared set-up of the exam page tests: the harness with a logged-in pupil, package folders,
// a fake server on 127.0.0.1 when a page asks the server, and JSON reading of the texts the
// pages hand their scripts.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <memory>
#include <string>

#include "tests/support/fake_http_server.h"
#include "tests/support/page_harness.h"
#include "tests/support/page_package.h"
#include "tests/support/page_rows.h"

namespace examtest {

class ExamPageTest : public tavtest::PageHarness {
  protected:
    ExamPageTest() { LoginUser(); }
    ~ExamPageTest() override {
        StopRunner();  // before the server stops
    }

    tavtest::PagePackage Package(int unitType, int unitId) {
        return tavtest::PagePackage(appDir(), unitType, unitId);
    }

    // Starts a fake server and points the runner at it.
    tavtest::FakeHttpServer& Server() {
        if (!server_) {
            server_ = std::make_unique<tavtest::FakeHttpServer>();
            ConnectServer(server_->base_url());
        }
        return *server_;
    }

  private:
    std::unique_ptr<tavtest::FakeHttpServer> server_;
};

// A JSON text a page set; the test fails when it does not parse.
inline rapidjson::Document Json(const std::string& text) {
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    EXPECT_FALSE(doc.HasParseError()) << text;
    return doc;
}

}  // namespace examtest
