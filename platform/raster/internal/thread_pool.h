// A fixed set of worker threads that run the items of one job at a time; the
// calling thread works too. Items are handed out one by one, so which thread
// runs an item varies, never what the item does.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::raster::detail {

class ThreadPool {
public:
    explicit ThreadPool(int threads);  // threads in all, the caller included
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return static_cast<int>(workers_.size()) + 1; }
    // Runs work(item, thread) for item 0..count-1; thread is 0..size()-1.
    void run(int count, const std::function<void(int item, int thread)>& work);

private:
    void workerLoop(int thread);
    void drain(int thread);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    const std::function<void(int, int)>* work_ = nullptr;
    int count_ = 0;
    std::atomic<int> next_{0};
    int busy_ = 0;
    unsigned generation_ = 0;
    bool stop_ = false;
};

}  // namespace platform::raster::detail
