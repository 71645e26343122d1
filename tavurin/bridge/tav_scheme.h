#pragma once
// The handler of "tavapp://webapps/" (and, without byte ranges, of the http://webapps/
// provider): serves the front end's files from the program folder, renders ".tpl" pages, and
// answers audio and video with byte ranges so that media elements can seek. IO thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/browser/resource.h"
#include "tavurin/bridge/byte_range.h"
#include "tavurin/bridge/web_app_files.h"

class WebAppResourceHandler : public tav::browser::ResourceHandler {
  public:
    struct Options {
        // Audio and video answer byte ranges (the scheme); off for the http provider, which
        // always answers whole files.
        bool media_ranges = true;
        // A template that renders to "" is declined (provider) instead of answered with an
        // empty page (scheme).
        bool decline_empty_template = false;
    };
    WebAppResourceHandler(tav::bridge::WebAppServing serving, Options options);

    bool ProcessRequest(const tav::browser::ResourceRequest& request) override;
    void GetResponseHeaders(tav::browser::ResourceResponse& response,
                            int64_t& response_length) override;
    bool ReadResponse(char* buffer, int bytes_to_read, int& bytes_read) override;

  private:
    bool ProcessTemplate(const tav::bridge::WebAppFile& file, const std::string& query);

    tav::bridge::WebAppServing serving_;
    Options options_;
    std::mutex mutex_;
    int status_ = 200;
    std::string status_text_;
    std::string mime_type_;
    bool is_media_ = false;
    int64_t file_size_ = 0;
    tav::bridge::ByteRange range_;
    int64_t offset_ = 0;  // next byte of the stream to deliver
    int64_t end_ = 0;     // one past the last byte to deliver
    std::unique_ptr<tav::browser::StreamReader> stream_;
};

class WebAppSchemeHandlerFactory : public tav::browser::SchemeHandlerFactory {
  public:
    explicit WebAppSchemeHandlerFactory(tav::bridge::WebAppServing serving);
    // Registers a factory for "tavapp" and the domain "webapps" with the running backend.
    static bool Register(tav::bridge::WebAppServing serving);

    tav::browser::ResourceHandlerPtr Create(const tav::browser::BrowserPtr& browser,
                                            const tav::browser::FramePtr& frame,
                                            const std::string& scheme,
                                            const tav::browser::ResourceRequest& request) override;

  private:
    tav::bridge::WebAppServing serving_;
};
