// A fixed set of worker threads that run the items of one job at a time; the
// calling thread works too, at once (run) or once it asks for the end of a job
// started in the background (start, then wait). Items are handed out one by
// one, so which thread runs an item varies, never what the item does.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::raster::detail {

class ThreadPool {
public:
    // How the pool starts a worker; tests pass one that fails. Empty: std::thread.
    using ThreadStart = std::function<std::thread(std::function<void()> body)>;

    // threads in all, the caller included. A worker that cannot be started
    // leaves a smaller pool, down to the caller alone.
    explicit ThreadPool(int threads, const ThreadStart& start = {});
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return static_cast<int>(workers_.size()) + 1; }
    // Runs work(item, thread) for item 0..count-1; thread is 0..size()-1.
    // Only as many workers as there are items beyond the caller's own join
    // in. If an item throws, no new items start; once every thread has left
    // the job the first exception is rethrown here, and the pool stays usable.
    // A job started in the background is waited for first.
    void run(int count, const std::function<void(int item, int thread)>& work);

    // Starts a job on the workers alone and returns; the work is kept until
    // the job ends. Without workers the caller runs it here. A job already
    // started is waited for first.
    void start(int count, std::function<void(int item, int thread)> work);
    // Ends the job start() began, the caller taking items too, and rethrows
    // the first exception of its items; nothing to do without one.
    void wait();
    // Whether a started job has not been waited for.
    bool started() const { return started_; }

    // How many times a worker has joined a job, over the pool's life (for tests).
    std::uint64_t workerJoins() const;

private:
    void workerLoop(int thread);
    void drain(int thread);
    // Publishes a job to `helpers` workers.
    void open(int count, const std::function<void(int, int)>* work, int helpers);
    // Waits for the workers to leave the job; returns its failure.
    std::exception_ptr close();

    std::vector<std::thread> workers_;
    mutable std::mutex mutex_;
    std::condition_variable wake_, done_;
    // Set by run before it hands out places, read by the workers that take one.
    const std::function<void(int, int)>* work_ = nullptr;
    int count_ = 0;
    std::atomic<int> next_{0};
    int places_ = 0;  // workers still wanted by the current job
    int active_ = 0;  // workers inside the current job
    std::uint64_t joins_ = 0;
    std::exception_ptr failure_;
    bool stop_ = false;
    // The job start() began; only the caller's thread touches these.
    std::function<void(int, int)> startedWork_;
    bool started_ = false;
    std::exception_ptr startedFailure_;  // of a job the caller ran alone
};

}  // namespace platform::raster::detail
