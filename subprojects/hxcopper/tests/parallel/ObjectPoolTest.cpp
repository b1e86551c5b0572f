#include <hxcopper/parallel/ObjectPool.h>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

using Helvix::Parallel::ObjectPool;

namespace {

// An object given back is the one taken next, as it was left; beyond the
// bound it is freed; TakeAll empties the pool.
TEST(ObjectPool, KeepsWhatIsGivenBackUpToItsBound)
{
    ObjectPool<std::vector<int>> pool{2};
    EXPECT_EQ(pool.Take(), nullptr);
    std::unique_ptr<std::vector<int>> made = pool.TakeOrMake(3, 7);
    EXPECT_EQ(*made, (std::vector<int>{7, 7, 7}));
    const std::vector<int>* const first = made.get();
    pool.Give(std::move(made));
    pool.Give(nullptr);
    std::unique_ptr<std::vector<int>> again = pool.TakeOrMake(1, 1);
    EXPECT_EQ(again.get(), first);
    EXPECT_EQ(*again, (std::vector<int>{7, 7, 7}));
    pool.Give(std::move(again));
    pool.Give(std::make_unique<std::vector<int>>());
    pool.Give(std::make_unique<std::vector<int>>());
    EXPECT_EQ(pool.TakeAll().size(), 2U);
    EXPECT_EQ(pool.Take(), nullptr);
}

// A lease gives its object back when its scope ends, also by an exception.
TEST(ObjectPool, ALeaseGivesItsObjectBackHoweverItsScopeEnds)
{
    ObjectPool<std::vector<int>> pool;
    const std::vector<int>* leased = nullptr;
    {
        const ObjectPool<std::vector<int>>::Lease lease{pool, 2, 5};
        EXPECT_EQ(*lease, (std::vector<int>{5, 5}));
        leased = &*lease;
    }
    try {
        const ObjectPool<std::vector<int>>::Lease lease{pool};
        EXPECT_EQ(&*lease, leased);
        lease->push_back(6);
        throw 1;
    } catch (int) {}
    std::unique_ptr<std::vector<int>> kept = pool.Take();
    EXPECT_EQ(kept.get(), leased);
    EXPECT_EQ(*kept, (std::vector<int>{5, 5, 6}));
}

// Threads that take and give back at once never share an object: each
// object is used by one thread between its Take and Give.
TEST(ObjectPool, AnObjectServesOneThreadAtATime)
{
    struct Slot
    {
        int users = 0;
        int uses = 0;
    };
    ObjectPool<Slot> pool;
    std::vector<std::thread> threads;
    std::vector<int> overlaps(4, 0);
    for (std::size_t t = 0; t < overlaps.size(); ++t) {
        threads.emplace_back([&pool, &overlaps, t] {
            for (int i = 0; i < 2000; ++i) {
                std::unique_ptr<Slot> slot = pool.TakeOrMake();
                if (++slot->users != 1) ++overlaps[t];
                ++slot->uses;
                --slot->users;
                pool.Give(std::move(slot));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    int uses = 0;
    const std::vector<std::unique_ptr<Slot>> all = pool.TakeAll();
    EXPECT_LE(all.size(), overlaps.size());
    for (const std::unique_ptr<Slot>& slot : all)
        uses += slot->uses;
    EXPECT_EQ(uses, 8000);
    EXPECT_EQ(overlaps, std::vector<int>(4, 0));
}

}  // namespace
