#pragma once
// One run of the update window, from the connection test to the installed files, and the
// recorder's start-up check. Both block the calling thread (the windows call them on a worker
// thread) and never throw: every outcome is in the result.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/update/http_client.h"
#include "core/update/update_files.h"
#include "core/update/update_protocol.h"

namespace zvt::update {

inline constexpr int kStepCount = 6;  // connection, query, download, unpack, copy, finish

struct RunConfig {
    std::string server;  // serverAddress(); "" fails the connection test
    std::filesystem::path programFolder;
    std::string produto = kProduto;
    std::string alias = kAlias;
    std::string guid;
    std::string versao;
    long connectTimeoutMs = 5000;
    long requestTimeoutMs = 15000;  // connection test, query and report
    long downloadLowSpeedSeconds = 30;
    // The most the downloaded archive, and again its files unpacked, may take.
    std::uint64_t maxUpdateBytes = kMaxUpdateBytes;
    const std::atomic<bool>* cancel = nullptr;
};

// Called on the thread that runs the update, in the order the run goes.
struct RunObserver {
    std::function<void(int step, bool failed)> markStep;
    std::function<void()> resetSteps;
    // A status text by the name of the label that holds it ("lblConectado", "lblDescompactando",
    // "lblConcluido").
    std::function<void(const std::string& label)> status;
    TransferObserver transfer;
};

enum class RunEnd {
    ConnectionFailed,  // the connection test failed
    NoUpdate,          // "NADA"
    ServerError,       // "ERRO"
    QueryFailed,       // the update query itself failed
    DownloadFailed,    // the download failed: `error` is shown in the error box
    Cancelled,         // the cancel flag ended the run
    UnpackFailed,
    CopyFailed,  // a file could not be copied or moved aside
    Success,
};

// A message box of the run: lines given by the names of the labels that hold them, joined by
// two carriage returns; or, when `text` is set, the error box with that text.
struct RunMessage {
    std::vector<std::string> labels;
    std::string text;
};

struct RunResult {
    RunEnd end = RunEnd::ConnectionFailed;
    std::vector<RunMessage> messages;  // in the order they are shown
    std::string resposta;              // the update file's name the server gave
    std::string novaVersao;            // set on success only
    bool closeWindow = false;          // the installation began: the window closes
    std::string detail;                // for the log
};

// Runs the update: empties the working folder, tests the connection, queries, downloads into
// the working folder, unpacks, copies over the program's files and reports to the server.
RunResult runUpdate(const RunConfig& config, const RunObserver& observer);

struct StartupCheck {
    StartupAnswer answer = StartupAnswer::Nothing;
    bool failed = false;  // no answer: `error` says why (logged, never shown)
    std::string error;
    std::string body;
};

// The start-up query with its time-outs; a server that accepts and never answers ends it after
// config.requestTimeoutMs.
StartupCheck checkForUpdates(const RunConfig& config);

}  // namespace zvt::update
