/*
 * Keeps per-slot compensated sums, block maxima and minima, and caller-owned running extremes,
 * adding each record four, two or one value at a time as the CPU allows. Every path uses the same
 * operations and operand order, so the results do not depend on which one runs. Merge folds in
 * another block, and the Get methods turn the totals into stamped records.
 */
#include "StatAccumulator.h"

#include <algorithm>
#include <cfloat>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#ifdef __x86_64__
#include <immintrin.h>
#endif

namespace {

#ifdef __x86_64__
bool CpuHasAvx()
{
    // Called from a namespace-scope initializer, so CPU detection is set up before the query.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

const bool HasAvx = CpuHasAvx();

// StatAccumulator::Add's sums and extremes four values at a time, as long as
// four are left, with the operations and operand order of its two at a time;
// the index of the first value left.
__attribute__((target("avx"))) std::size_t AddFours(const double* values, std::size_t n, double* s, double* c,
                                                    double* hi, double* lo, double* lowest, double* highest)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d value = _mm256_loadu_pd(values + i);
        const __m256d sumBefore = _mm256_loadu_pd(s + i);
        const __m256d d = _mm256_sub_pd(value, _mm256_loadu_pd(c + i));
        __m256d next;
        // The three-operand form computes next = sumBefore + d with sumBefore as the first source,
        // an order that an intrinsic would let the compiler commute.
        asm("vaddpd %2, %1, %0" : "=x"(next) : "x"(sumBefore), "x"(d));
        // Compensation keeps what rounding dropped: sum 1e16 plus d 1 stays 1e16 and the
        // compensation becomes -1, which the next value makes up.
        _mm256_storeu_pd(c + i, _mm256_sub_pd(_mm256_sub_pd(next, sumBefore), d));
        _mm256_storeu_pd(s + i, next);
        // Value goes first because max and min return their second operand when either is NaN, so
        // a NaN value leaves every extreme as it was.
        _mm256_storeu_pd(hi + i, _mm256_max_pd(value, _mm256_loadu_pd(hi + i)));
        _mm256_storeu_pd(lo + i, _mm256_min_pd(value, _mm256_loadu_pd(lo + i)));
        _mm256_storeu_pd(highest + i, _mm256_max_pd(value, _mm256_loadu_pd(highest + i)));
        _mm256_storeu_pd(lowest + i, _mm256_min_pd(value, _mm256_loadu_pd(lowest + i)));
    }
    // For n = 7 this returns 4; the SSE2 loop then takes 4 and 5, and the scalar loop takes 6.
    return i;
}
#endif

bool NoNumberSeen(double maximum, double minimum)
{
    // Both must still be Reset's sentinels, because one alone can be real: -DBL_MAX stays the
    // maximum of a slot holding only -DBL_MAX.
    return maximum == -DBL_MAX && minimum == DBL_MAX;
}

}  // namespace

void StatAccumulator::Resize(unsigned n)
{
    sum.assign(n, 0.0);
    compensation.assign(n, 0.0);
    maximum.assign(n, 0.0);
    minimum.assign(n, 0.0);
    Reset();
}

void StatAccumulator::Reset()
{
    std::fill(compensation.begin(), compensation.end(), 0.0);
    std::fill(sum.begin(), sum.end(), 0.0);
    std::fill(minimum.begin(), minimum.end(), DBL_MAX);
    std::fill(maximum.begin(), maximum.end(), -DBL_MAX);
    count = 0;
    diagOr = 0;
}

void StatAccumulator::AddToSum(std::size_t i, double value)
{
    const double delta = value - compensation[i];
    const double next = sum[i] + delta;
    compensation[i] = (next - sum[i]) - delta;
    sum[i] = next;
}

void StatAccumulator::Add(const DataRecord& record, double* lowest, double* highest)
{
    // The block takes the local time fields of each record as it comes, so it ends with the latest
    // one's.
    static_cast<RecordStamp&>(*this) = record;
    // record.values, lowest and highest must each hold at least sum.size() values.
    const std::size_t n = sum.size();
    const double* values = record.values.data();
    double* s = sum.data();
    double* c = compensation.data();
    double* hi = maximum.data();
    double* lo = minimum.data();
    std::size_t i = 0;
#ifdef __x86_64__
    if (HasAvx)
        i = AddFours(values, n, s, c, hi, lo, lowest, highest);
#endif
#ifdef __SSE2__
    // Two values at a time, with the same operations as below: max and min
    // take their first operand only where it compares larger or smaller, so
    // NaN keeps the old extreme there too. The sums add as written, the sum
    // before first, which the compiler would be free to swap: of two NaN
    // operands the first one's sign is the result's.
    for (; i + 2 <= n; i += 2) {
        const __m128d value = _mm_loadu_pd(values + i);
        const __m128d sumBefore = _mm_loadu_pd(s + i);
        const __m128d d = _mm_sub_pd(value, _mm_loadu_pd(c + i));
        __m128d next = sumBefore;
        asm("addpd %1, %0" : "+x"(next) : "x"(d));
        _mm_storeu_pd(c + i, _mm_sub_pd(_mm_sub_pd(next, sumBefore), d));
        _mm_storeu_pd(s + i, next);
        _mm_storeu_pd(hi + i, _mm_max_pd(value, _mm_loadu_pd(hi + i)));
        _mm_storeu_pd(lo + i, _mm_min_pd(value, _mm_loadu_pd(lo + i)));
        _mm_storeu_pd(highest + i, _mm_max_pd(value, _mm_loadu_pd(highest + i)));
        _mm_storeu_pd(lowest + i, _mm_min_pd(value, _mm_loadu_pd(lowest + i)));
    }
#endif
    // Takes what the vector loops left, or every value without SSE2; a NaN value makes the sum NaN
    // but leaves the extremes as they were.
    for (; i < n; ++i) {
        const double value = values[i];
        const double d = value - c[i];
        const double next = s[i] + d;
        c[i] = (next - s[i]) - d;
        s[i] = next;
        // NaN keeps the old extreme.
        hi[i] = value > hi[i] ? value : hi[i];
        lo[i] = value < lo[i] ? value : lo[i];
        highest[i] = value > highest[i] ? value : highest[i];
        lowest[i] = value < lowest[i] ? value : lowest[i];
    }
    // Counts every record, including those with NaN values, so GetMean divides by all of them.
    ++count;
    diagOr |= record.diag;
}

void StatAccumulator::Merge(const StatAccumulator& other)
{
    static_cast<RecordStamp&>(*this) = other;
    for (std::size_t i = 0; i < sum.size(); ++i) {
        // The other block's total goes in as one compensated term, and strict comparisons keep
        // this block's extremes on ties.
        AddToSum(i, other.sum[i]);
        if (other.maximum[i] > maximum[i])
            maximum[i] = other.maximum[i];
        if (other.minimum[i] < minimum[i])
            minimum[i] = other.minimum[i];
    }
    count += other.count;
    diagOr |= other.diagOr;
}

DataRecord StatAccumulator::BlockRecord() const
{
    DataRecord record(sum.size());
    static_cast<RecordStamp&>(record) = *this;
    record.diag = diagOr;
    return record;
}

DataRecord StatAccumulator::GetMean() const
{
    DataRecord record = BlockRecord();
    for (std::size_t i = 0; i < sum.size(); ++i)
        record.values[i] = sum[i] / static_cast<double>(count);
    return record;
}

DataRecord StatAccumulator::GetMaximum() const
{
    DataRecord record = BlockRecord();
    for (std::size_t i = 0; i < sum.size(); ++i)
        record.values[i] = NoNumberSeen(maximum[i], minimum[i]) ? std::numeric_limits<double>::quiet_NaN()
                                                                 : maximum[i];
    return record;
}

DataRecord StatAccumulator::GetMinimum() const
{
    DataRecord record = BlockRecord();
    for (std::size_t i = 0; i < sum.size(); ++i)
        record.values[i] = NoNumberSeen(maximum[i], minimum[i]) ? std::numeric_limits<double>::quiet_NaN()
                                                                 : minimum[i];
    return record;
}
