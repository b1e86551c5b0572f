#pragma once

#include <cstddef>
#include <iterator>

namespace Helvix {
namespace Utility {

// The one interface of every pull reader: GetNext fills the caller's record
// and returns false once the source is exhausted. Readers can be driven by a
// GetNext loop or by a range loop; the range loop reuses one record object for
// the whole file, so readers that assign into it allocate nothing per record.
template <typename T>
class QueryBase
{
public:
    class iterator
    {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = T*;
        using reference = T&;

        iterator() = default;

        explicit iterator(QueryBase* reader) : reader_{reader}
        {
            if (reader_ && !reader_->GetNext(record_)) reader_ = nullptr;
        }

        T& operator*() { return record_; }
        T* operator->() { return &record_; }

        iterator& operator++()
        {
            if (reader_ && !reader_->GetNext(record_)) reader_ = nullptr;
            return *this;
        }

        // Post-increment of an input iterator only has to advance.
        void operator++(int) { ++*this; }

        friend bool operator==(const iterator& lhs, const iterator& rhs)
        {
            return lhs.reader_ == rhs.reader_;
        }

    private:
        QueryBase* reader_ = nullptr;
        T record_{};
    };

    virtual ~QueryBase() = default;

    virtual bool GetNext(T& record) = 0;

    iterator begin() { return iterator{this}; }
    iterator end() { return iterator{}; }

protected:
    QueryBase() = default;
    QueryBase(const QueryBase&) = default;
    QueryBase(QueryBase&&) = default;
    QueryBase& operator=(const QueryBase&) = default;
    QueryBase& operator=(QueryBase&&) = default;
};

}  // namespace Utility
}  // namespace Helvix
