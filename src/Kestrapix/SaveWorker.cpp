/*
 * Runs each save as a pool job and passes its outcome back through a Resumer; destruction waits
 * for the pool to empty.
 */
#include "Kestrapix/SaveWorker.h"

#include "KPExport/Exporter.h"

namespace kp {

namespace {

SaveOutcome exportImage(const SaveJob& job) {
    return Exporter::save(job.image, job.folder, job.format, job.downscaleToOneX, job.nameTemplate,
                          job.jpegQuality);
}

} // namespace

SaveWorker::SaveWorker(ImageSaver saver) : saver_(saver ? std::move(saver) : ImageSaver(exportImage)) {
    // Two at most: an editor's save beside a capture's; more would only compete for the same disk.
    pool_.setMaxThreadCount(2);
}

SaveWorker::~SaveWorker() {
    waitForDone();
}

void SaveWorker::waitForDone() {
    pool_.waitForDone();
}

Task<SaveOutcome> SaveWorker::save(SaveJob job) {
    // Counted before it is queued, so a third save waiting for one of the two threads already
    // counts as running.
    running_->fetch_add(1);
    auto saving = withContinuation<SaveOutcome>([this, &job](Resumer<SaveOutcome> resumer) {
        pool_.start([saver = saver_, job = std::move(job), running = running_, resumer] {
            SaveOutcome outcome = saver(job);
            // Lowered before resuming, so the awaiting caller no longer finds its own save
            // counted. The job holds the counter by shared pointer and never uses `this`.
            running->fetch_sub(1);
            resumer.resume(std::move(outcome));
        });
    });
    SaveOutcome outcome = co_await saving;
    co_return outcome;
}

} // namespace kp
