#pragma once

#include <atomic>
#include <functional>
#include <thread>

// Runs one job at a time on a thread of its own. The job gets a flag that asks
// it to stop; it reports back by posting to the loop thread, never by touching
// shared state. Ending the object stops the job and waits for its thread.
class BackgroundJob {
public:
    using Job = std::function<void(const std::atomic<bool>& cancel)>;

    BackgroundJob() = default;
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Starts `job` after the previous one has ended.
    void start(Job job);

    // Asks the running job to stop and waits until it has.
    void stop();

private:
    std::atomic<bool> cancel_{false};
    std::thread thread_;
};
