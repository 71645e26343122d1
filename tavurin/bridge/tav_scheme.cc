/*
 * Turns one front-end request into a response: ProcessRequest finds the file and opens a stream or
 * renders a template, GetResponseHeaders reports status and length, and ReadResponse delivers the
 * bytes in chunks. They share the window from offset_ to end_, which ProcessRequest must set first
 * and ReadResponse then advances. All three take the same mutex. A handler holds the state of a
 * single response, so the factory creates a new one for each request.
 */
#include "tavurin/bridge/tav_scheme.h"

#include <algorithm>
#include <exception>

#include "common/log_helper.h"
#include "platform/browser/platform.h"
#include "platform/browser/thread_check.h"

using tav::bridge::ByteRange;
using tav::browser::ResourceRequest;
using tav::browser::ResourceResponse;

namespace {

bool IsMediaType(const std::string& mime) {
    return mime.rfind("audio/", 0) == 0 || mime.rfind("video/", 0) == 0;
}

const char kRenderErrorPage[] =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>Page error</body></html>";

}  // namespace

WebAppResourceHandler::WebAppResourceHandler(tav::bridge::WebAppServing serving, Options options)
    : serving_(std::move(serving)), options_(options) {}

// Returning false declines the request. The mutex is held to the end, through template rendering
// too, and is not recursive, so ProcessTemplate must not lock it again.
bool WebAppResourceHandler::ProcessRequest(const ResourceRequest& request) {
    TAV_DCHECK_CURRENTLY_ON(kIO);
    tav::browser::UrlParts parts;
    tav::browser::ParseUrl(request.url, parts);
    std::lock_guard<std::mutex> lock(mutex_);
    auto file = tav::bridge::ResolveWebAppFile(serving_.root, parts.path, serving_.front_end);
    if (!file) return false;

    // Templates: only the exact lower-case extension "tpl" of the undecoded path.
    std::size_t dot = parts.path.rfind('.');
    if (dot != std::string::npos && parts.path.compare(dot + 1, std::string::npos, "tpl") == 0)
        return ProcessTemplate(*file, parts.query);

    mime_type_ = tav::bridge::GetMimeTypeForUrl(request.url, file->os_path);
    stream_ = tav::browser::StreamReader::CreateForFile(file->os_path);
    if (!stream_) return false;
    file_size_ = stream_->Size();
    end_ = file_size_;
    is_media_ = options_.media_ranges && IsMediaType(mime_type_);
    if (!is_media_) return true;

    range_ = tav::bridge::ParseByteRange(request.GetHeader("Range"), file_size_);
    switch (range_.kind) {
        case ByteRange::Kind::kNone:
            break;
        case ByteRange::Kind::kSatisfiable:
            status_ = 206;
            status_text_ = "Partial Content";
            offset_ = range_.first;
            // range_.last is inclusive, end_ is not: first 200 and last 499 of a 1000-byte file
            // give the window 200 to 500, so 300 bytes, with "bytes 200-499/1000" as
            // Content-Range.
            end_ = range_.last + 1;
            // ReadResponse reads on from the stream's own position and uses offset_ only to count,
            // so the stream must be moved here.
            if (!stream_->Seek(offset_, SEEK_SET)) return false;
            break;
        case ByteRange::Kind::kUnsatisfiable:
            status_ = 416;
            status_text_ = "Requested Range Not Satisfiable";
            // The empty window gives a length of 0 and no body, yet the request is accepted so
            // that the 416 headers are sent.
            offset_ = end_ = 0;
            stream_.reset();
            break;
    }
    return true;
}

bool WebAppResourceHandler::ProcessTemplate(const tav::bridge::WebAppFile& file,
                                            const std::string& query) {
    std::string html;
    try {
        if (serving_.render) html = serving_.render(file.path, query);
    } catch (const std::exception& e) {
        // The page gets an error page; the IO thread goes on serving.
        TAV_LOG("template %s failed: %s", file.path.c_str(), e.what());
        html.clear();
        status_ = 500;
        status_text_ = "Internal Server Error";
    } catch (...) {
        TAV_LOG("template %s failed with an unknown exception", file.path.c_str());
        status_ = 500;
        status_text_ = "Internal Server Error";
    }
    mime_type_ = "text/html";
    // This comes before the test for empty output, so a failed template is answered with the error
    // page even where empty templates are declined.
    if (status_ == 500) html = kRenderErrorPage;
    if (html.empty() && options_.decline_empty_template) return false;
    // The size has to be taken before html is moved into the stream.
    file_size_ = static_cast<int64_t>(html.size());
    end_ = file_size_;
    stream_ = tav::browser::StreamReader::CreateForData(std::move(html));
    return true;
}

void WebAppResourceHandler::GetResponseHeaders(ResourceResponse& response,
                                               int64_t& response_length) {
    TAV_DCHECK_CURRENTLY_ON(kIO);
    std::lock_guard<std::mutex> lock(mutex_);
    response.status = status_;
    response.status_text = status_text_;
    response.mime_type = mime_type_;
    response_length = end_ - offset_;
    if (is_media_) {
        response.headers.emplace("Accept-Ranges", "bytes");
        if (range_.kind == ByteRange::Kind::kSatisfiable) {
            response.headers.emplace("Content-Range", "bytes " + std::to_string(range_.first) +
                                                          "-" + std::to_string(range_.last) + "/" +
                                                          std::to_string(file_size_));
        } else if (range_.kind == ByteRange::Kind::kUnsatisfiable) {
            response.headers.emplace("Content-Range", "bytes */" + std::to_string(file_size_));
        }
    }
    response.headers.emplace("Content-Length", std::to_string(response_length));
}

bool WebAppResourceHandler::ReadResponse(char* buffer, int bytes_to_read, int& bytes_read) {
    TAV_DCHECK_CURRENTLY_ON(kIO);
    bytes_read = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stream_ || offset_ >= end_ || bytes_to_read <= 0) return false;
    // The cut at end_ stops a range at its last byte although the stream goes on: with a 256-byte
    // buffer and full reads, 300 bytes come as 256 and 44, and the next call returns false.
    std::size_t chunk = static_cast<std::size_t>(std::min<int64_t>(bytes_to_read, end_ - offset_));
    std::size_t n = stream_->Read(buffer, chunk);
    // A read of nothing before end_ ends the body early, for example when the file has shrunk
    // since its size was taken.
    if (n == 0) return false;
    offset_ += static_cast<int64_t>(n);
    bytes_read = static_cast<int>(n);
    return true;
}

WebAppSchemeHandlerFactory::WebAppSchemeHandlerFactory(tav::bridge::WebAppServing serving)
    : serving_(std::move(serving)) {}

// Answers false when there is no platform or it refuses the factory.
bool WebAppSchemeHandlerFactory::Register(tav::bridge::WebAppServing serving) {
    auto* platform = tav::browser::Platform::Get();
    return platform && platform->RegisterSchemeHandlerFactory(
                           "tavapp", "webapps",
                           std::make_shared<WebAppSchemeHandlerFactory>(std::move(serving)));
}

tav::browser::ResourceHandlerPtr WebAppSchemeHandlerFactory::Create(const tav::browser::BrowserPtr&,
                                                                    const tav::browser::FramePtr&,
                                                                    const std::string&,
                                                                    const ResourceRequest&) {
    TAV_DCHECK_CURRENTLY_ON(kIO);
    return std::make_shared<WebAppResourceHandler>(serving_, WebAppResourceHandler::Options{});
}
