/*
 * Turns a page request into one evaluator job and answers with a success flag and the printed
 * texts as JSON. The constructor registers the operation with its shape check; On_CotEval then
 * builds the paths and has a CotEvalRunner prepare, run and parse, in that order. Reply serves
 * success and failure alike, so a refused request or failed job still carries every key, with the
 * values of a default record. The work folder is prepared separately, through a hook placed in the
 * runner's services.
 */
#include "tavurin/bindings/binding_coteval.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "common/file_util.h"
#include "common/string_util.h"
#include "tavurin/audio/audio_files.h"
#include "tavurin/bindings/binding_reply.h"
#include "tavurin/bindings/coteval_runner.h"
#include "tavurin/runner/tav_runner.h"
#include "tavurin/runner/working_folders.h"

namespace binding_coteval {

using tav::browser::ListValue;
using tavbinding::AnsiStringAt;
using tavbinding::Arg;
using tavbinding::Request;

namespace {

constexpr char kCotEval[] = "JsExt.CotEval";

bool IsCotEvalShape(const ListValue& a) {
    std::vector<Arg> shape = {Arg::kInt, Arg::kInt, Arg::kInt};
    // Growing the three integers to 15 entries adds 12 strings, at indexes 3 to 14: two package
    // files and ten recordings.
    shape.resize(15, Arg::kString);
    return tavbinding::HasShape(a, shape);
}

void Reply(const Request& request, bool ran, const EvalParamRecord& record) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    const auto& keys = EvalParamRecord::Keys();
    // Keys and fields are paired by index, so both must keep the same order and there must be a
    // field for each key.
    for (size_t i = 0; i < keys.size(); ++i) {
        writer.Key(keys[i].c_str());
        const std::string utf8 = StringUtil::AnsiToUtf8(record.fields[i]);
        writer.String(utf8.c_str(), static_cast<rapidjson::SizeType>(utf8.size()));
    }
    writer.EndObject();
    auto reply = request.NewReply();
    reply->GetArgumentList().SetBool(0, ran);
    reply->GetArgumentList().SetString(1, buffer.GetString());
    request.Reply(reply);
}

}  // namespace

MessageRouterDelegate::MessageRouterDelegate(TavRunner& runner) : UnitDelegate(runner) {
    AddOperation(kCotEval, tavbinding::RunOn::kFileThread, IsCotEvalShape,
                 [this](const Request& r, bool ok) { On_CotEval(r, ok); });
}

void MessageRouterDelegate::On_CotEval(const Request& request, bool wellFormed) {
    EvalParamRecord record;
    TavRunner& runner = this->runner();
    if (!wellFormed) return Reply(request, false, record);
    const ListValue& args = request.args();
    // The page sends the second file before the first; PrepareJob below takes them the other way
    // round.
    const std::string second = AnsiStringAt(args, 3), first = AnsiStringAt(args, 4);
    // Every page-given name is one file name inside its folder.
    bool namesOk = FileUtil::IsSingleComponent(first) && FileUtil::IsSingleComponent(second);
    // The type comes before the id in the path: unitId 12 of unitType 3 ends in "3/12/".
    const std::string package = runner.GetAppDir() + tavnames::kFolderUnitZip + "/" +
                                std::to_string(args.GetInt(2)) + "/" +
                                std::to_string(args.GetInt(1)) + "/";
    std::vector<std::string> recordings;
    // An empty name is allowed and keeps its place as an empty path, so argument 5 + n is always
    // recording n.
    for (size_t i = 5; i < 15; ++i) {
        const std::string name = AnsiStringAt(args, i);
        if (!name.empty() && !FileUtil::IsSingleComponent(name)) namesOk = false;
        recordings.push_back(name.empty() ? std::string()
                                          : runner.GetAppDir() + tavnames::kFolderTemp + "/" +
                                                name + ".wav");
    }
    bool ran = false;
    const int limit = args.GetInt(0);
    if (namesOk) {
        // A negative limit becomes 0; cast directly, -1 would turn into a huge unsigned number.
        CotEvalRunner cot(limit > 0 ? static_cast<unsigned>(limit) : 0u);
        if (cot.PrepareJob(package + first, package + second, recordings) && cot.Run()) {
            ran = true;
            record = cot.ParseCotOutput();
        }
    }
    Reply(request, ran, record);
}

void CreateDelegates(TavMessageRouter::DelegateSet& delegates, TavRunner& runner) {
    tavbinding::InsertDelegate<MessageRouterDelegate>(delegates, runner);
}

void InstallWorkFolderService(TavRunner& runner, bool browserProcess) {
    // The hook keeps a pointer to the runner, which must outlive it, and reads both folders when
    // called, not when installed.
    runner.Services().prepareCotEvalWorkFolder = [host = &runner, browserProcess] {
        CotEvalRunner::PrepareWorkFolder(host->GetAppDir(), host->GetInstallDir(), browserProcess);
    };
}

}  // namespace binding_coteval
