// The engine's thread pool: every item once, only as many workers woken as
// there are items for them, exceptions from any thread delivered to the caller
// after the job is over, and a pool that cannot start its threads still works.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/raster/internal/thread_pool.h"

namespace {

using platform::raster::detail::ThreadPool;

// Runs `count` items and checks each ran once, on a thread the pool has.
void expectEveryItemOnce(ThreadPool& pool, int count) {
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
    std::atomic<bool> badThread{false};
    pool.run(count, [&](int item, int thread) {
        runs[static_cast<std::size_t>(item)].fetch_add(1);
        if (thread < 0 || thread >= pool.size()) badThread = true;
    });
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << "item " << i << " of " << count;
    EXPECT_FALSE(badThread.load());
}

TEST(ThreadPool, RunsEveryItemOnce) {
    for (int threads : {1, 2, 5}) {
        ThreadPool pool(threads);
        EXPECT_EQ(pool.size(), threads);
        for (int count : {0, 1, 2, 3, 7, 100}) expectEveryItemOnce(pool, count);
    }
}

// Each item holds its thread until all have arrived: the run can only end if
// every thread of the pool joined it.
TEST(ThreadPool, EveryWorkerJoinsWhenThereAreItemsForAll) {
    ThreadPool pool(4);
    for (int round = 0; round < 50; ++round) {
        std::latch all(pool.size());
        std::vector<std::atomic<int>> byThread(static_cast<std::size_t>(pool.size()));
        pool.run(pool.size(), [&](int, int thread) {
            byThread[static_cast<std::size_t>(thread)].fetch_add(1);
            all.arrive_and_wait();
        });
        for (int t = 0; t < pool.size(); ++t)
            EXPECT_EQ(byThread[static_cast<std::size_t>(t)].load(), 1) << "thread " << t;
    }
}

TEST(ThreadPool, ARunOfKItemsWakesAtMostKMinusOneWorkers) {
    ThreadPool pool(8);
    for (int items : {1, 2, 3, 5, 8, 40}) {
        for (int round = 0; round < 100; ++round) {
            const std::uint64_t before = pool.workerJoins();
            std::atomic<int> done{0};
            pool.run(items, [&](int, int) { done.fetch_add(1); });
            const std::uint64_t joined = pool.workerJoins() - before;
            ASSERT_EQ(done.load(), items);
            ASSERT_LE(joined, static_cast<std::uint64_t>(std::min(items - 1, pool.size() - 1))) << items << " items";
        }
    }
}

struct ItemFailure : std::runtime_error {
    ItemFailure(int t) : std::runtime_error("item failed"), thread(t) {}
    int thread;
};

enum class Thrower { Caller, OneWorker, Everyone };

// Every thread holds an item; the chosen ones throw while the others are still
// inside and leave only after the throw. The run must end with nobody inside,
// deliver one of the thrown exceptions, and leave the pool working.
TEST(ThreadPool, AnExceptionFromAnyThreadReachesTheCallerAfterTheJobEnds) {
    ThreadPool pool(4);
    ASSERT_EQ(pool.size(), 4);
    for (Thrower thrower : {Thrower::Caller, Thrower::OneWorker, Thrower::Everyone}) {
        for (int round = 0; round < 100; ++round) {
            std::latch all(pool.size());
            std::atomic<int> inside{0};
            std::atomic<bool> thrown{false};
            auto throws = [&](int thread) {
                switch (thrower) {
                case Thrower::Caller: return thread == 0;
                case Thrower::OneWorker: return thread == 2;
                case Thrower::Everyone: return true;
                }
                return false;
            };
            int caught = -1;
            try {
                pool.run(pool.size(), [&](int, int thread) {
                    inside.fetch_add(1);
                    struct Leave {
                        std::atomic<int>& inside;
                        ~Leave() { inside.fetch_sub(1); }
                    } leave{inside};
                    all.arrive_and_wait();
                    if (throws(thread)) {
                        thrown = true;
                        thrown.notify_all();
                        throw ItemFailure(thread);
                    }
                    thrown.wait(false);
                });
            } catch (const ItemFailure& failure) {
                caught = failure.thread;
                EXPECT_EQ(inside.load(), 0) << "the run ended with threads still in the job";
            }
            ASSERT_GE(caught, 0) << "no exception delivered, round " << round;
            EXPECT_TRUE(throws(caught)) << caught;
        }
        expectEveryItemOnce(pool, 64);
    }
}

TEST(ThreadPool, AnExceptionStopsItemsNotYetStarted) {
    ThreadPool pool(1);
    std::atomic<int> ran{0};
    EXPECT_THROW(pool.run(10,
                          [&](int item, int) {
                              ran.fetch_add(1);
                              if (item == 3) throw std::logic_error("stop");
                          }),
                 std::logic_error);
    EXPECT_EQ(ran.load(), 4);
}

TEST(ThreadPool, AWorkerThatCannotStartLeavesASmallerPool) {
    for (int startable : {0, 1, 3}) {
        int started = 0;
        ThreadPool pool(6, [&](std::function<void()> body) {
            if (started == startable)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            ++started;
            return std::thread(std::move(body));
        });
        EXPECT_EQ(pool.size(), startable + 1);
        for (int count : {1, 2, 50}) expectEveryItemOnce(pool, count);
        if (startable > 0) {
            std::latch all(pool.size());
            pool.run(pool.size(), [&](int, int) { all.arrive_and_wait(); });
        }
    }
}

// A started job runs on the workers while the caller goes on: its items wait
// for a flag the caller sets only after start has returned.
TEST(ThreadPoolStartedJob, RunsInTheBackgroundUntilWaitedFor) {
    for (int threads : {2, 5}) {
        ThreadPool pool(threads);
        for (int count : {1, 3, 40}) {
            std::atomic<bool> go{false};
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
            std::atomic<bool> badThread{false};
            pool.start(count, [&](int item, int thread) {
                go.wait(false);
                runs[static_cast<std::size_t>(item)].fetch_add(1);
                if (thread < 0 || thread >= pool.size()) badThread = true;
            });
            EXPECT_TRUE(pool.started());
            go = true;
            go.notify_all();
            pool.wait();
            EXPECT_FALSE(pool.started());
            for (int i = 0; i < count; ++i) EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << "item " << i;
            EXPECT_FALSE(badThread.load());
        }
    }
}

// The caller's own thread (0) takes no item until it waits.
TEST(ThreadPoolStartedJob, TheCallerTakesItemsOnlyOnceItWaits) {
    ThreadPool pool(3);
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> done{0}, onCaller{0};
        pool.start(30, [&](int, int thread) {
            if (thread == 0) onCaller.fetch_add(1);
            done.fetch_add(1);
            done.notify_all();
        });
        // Every item ends before the caller waits: the workers alone ran them.
        for (int seen = done.load(); seen < 30; seen = done.load()) done.wait(seen);
        EXPECT_EQ(onCaller.load(), 0);
        pool.wait();
    }
}

TEST(ThreadPoolStartedJob, WaitDeliversAnItemsExceptionAndThePoolStaysUsable) {
    for (int threads : {1, 4}) {
        ThreadPool pool(threads);
        pool.start(50, [](int item, int) {
            if (item == 7) throw std::logic_error("item 7");
        });
        EXPECT_THROW(pool.wait(), std::logic_error) << threads << " threads";
        // Delivered once.
        EXPECT_NO_THROW(pool.wait());
        expectEveryItemOnce(pool, 20);
    }
}

// A job run, or another started, while one is in the background follows it.
TEST(ThreadPoolStartedJob, ALaterJobWaitsForTheStartedOne) {
    ThreadPool pool(4);
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> first{0};
        pool.start(64, [&](int, int) { first.fetch_add(1); });
        std::atomic<int> seenBefore{64};
        pool.run(8, [&](int, int) { seenBefore.store(std::min(seenBefore.load(), first.load())); });
        EXPECT_EQ(seenBefore.load(), 64);
        EXPECT_FALSE(pool.started());

        pool.start(64, [&](int, int) { first.fetch_add(1); });
        std::atomic<int> low{128};
        pool.start(8, [&](int, int) {
            int seen = first.load();
            int was = low.load();
            while (seen < was && !low.compare_exchange_weak(was, seen)) {
            }
        });
        pool.wait();
        EXPECT_EQ(low.load(), 128);
    }
}

// A pool destroyed with a job in the background ends the job first.
TEST(ThreadPoolStartedJob, DestroyingThePoolEndsTheStartedJob) {
    for (int threads : {1, 2, 6}) {
        std::atomic<int> ran{0};
        {
            ThreadPool pool(threads);
            pool.start(100, [&](int, int) { ran.fetch_add(1); });
        }
        EXPECT_EQ(ran.load(), 100) << threads << " threads";
    }
}

}  // namespace
