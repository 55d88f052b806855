/*
 * Joins the old thread before starting another, since both would share one cancel flag.
 */
#include "update/BackgroundJob.h"

BackgroundJob::~BackgroundJob() { stop(); }

void BackgroundJob::start(Job job) {
    stop();
    cancel_ = false;
    thread_ = std::thread([this, job = std::move(job)] { job(cancel_); });
}

void BackgroundJob::stop() {
    cancel_ = true;
    if (thread_.joinable())
        thread_.join();
}
