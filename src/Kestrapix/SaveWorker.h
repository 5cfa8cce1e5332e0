#pragma once
// Saving off the main thread: encoding a large capture and flushing it to the disk take long enough to
// freeze the tray and the editors, so each save runs on a worker thread and its caller awaits the outcome.
// The worker gets its own copy of everything it needs; nothing it touches belongs to the main thread.

#include "KPExport/ExportError.h"
#include "KPExport/ExportReceipt.h"
#include "KPExport/SaveFormat.h"
#include "KPImaging/RasterImage.h"
#include "KPPlatform/Task.h"

#include <QThreadPool>

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace kp {

// One save as the settings asked for it when it began.
struct SaveJob {
    RasterImage image; // shares the pixels, so the caller's window may close meanwhile
    std::filesystem::path folder;
    SaveFormat format;
    bool downscaleToOneX;
    std::string nameTemplate;
    double jpegQuality;
};

using SaveOutcome = std::expected<ExportReceipt, SaveError>;
// Encodes and writes one image. Called on a worker thread.
using ImageSaver = std::function<SaveOutcome(const SaveJob&)>;

class SaveWorker final {
public:
    // Without a saver, the exporter's.
    explicit SaveWorker(ImageSaver saver = {});
    // Waits for the saves still running: a capture half written at exit would be lost.
    ~SaveWorker();
    SaveWorker(const SaveWorker&) = delete;
    SaveWorker& operator=(const SaveWorker&) = delete;

    // Resumes on the main thread with the outcome. The awaiting coroutine may resume after this worker
    // is gone (its outcome travels through the event loop), so it must not rely on the worker then.
    Task<SaveOutcome> save(SaveJob job);

    // Saves started and not yet written.
    [[nodiscard]] int running() const { return running_->load(); }
    // Blocks until every started save is written.
    void waitForDone();

private:
    ImageSaver saver_;
    std::shared_ptr<std::atomic<int>> running_ = std::make_shared<std::atomic<int>>(0);
    QThreadPool pool_;
};

} // namespace kp
