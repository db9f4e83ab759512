// The orbit loop of formulas.h run on several pixels at once, one per vector lane.
//
// Included by the per-instruction-set units (kernel_avx2.cpp, kernel_sse2.cpp), each of
// which defines, in an unnamed namespace, a type Vec of kLanes doubles with the number
// operations formulas.h names (the vector comparisons are the ordered ones, false when
// either side is NaN, as the scalar comparisons are), plus load, store and maskBits.
// Everything here is a template of Vec, so the two units never share a compiled
// function; for the same reason nothing here calls a library template (std::min, an
// initializer list), which an unoptimised build would emit as a shared copy.
//
// Every lane does exactly what the scalar loop does for its pixel: the start, the step
// and the tests are the very functions of formulas.h, and the bookkeeping around them
// makes the same comparisons in the same order. A lane that finishes is handed back and
// refilled with the next pixel at once, so the vectors stay full. The integer
// bookkeeping (count, save interval, epsilon counter) is held in doubles: every value
// it takes is a small integer, which a double holds exactly.
#pragma once
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "engine/formulas.h"
#include "engine/kernel.h"
#include "engine/orbit.h"

namespace vesper {
namespace kernel_loop {

// The loop's lambdas sit on its hottest paths, and the loop is too large for the
// compiler to inline them of its own accord.
#define KERNEL_INLINE __attribute__((always_inline))

// Passes the probe gives a block of pixels, and the blocks it rests for where most of
// a block outlasted them.
constexpr int kProbePasses = 12;
constexpr int kProbeRest = 4;

// The state of every lane, kept in memory between runs of the inner loop.
template <class Vec, int N>
struct Lanes {
    static constexpr int kCount = N * Vec::kLanes;
    alignas(64) double u[kCount], v[kCount], su[kCount], sv[kCount];
    alignas(64) double w[kCount], wp[kCount], lu[kCount], lv[kCount];
    alignas(64) double ru[kCount], rv[kCount], m[kCount], nMin[kCount];
    alignas(64) double n[kCount];      // the pass the lane started at
    alignas(64) double limit[kCount];  // the pass at which its count reaches the limit
    alignas(64) double k[kCount], p[kCount], e[kCount], cx[kCount], cy[kCount];
    bool busy[kCount];  // the lane holds a pixel of its own
    uint32_t index[kCount];
};

// One pass of the loop for one vector of lanes; returns the lanes that are done.
//
// The count is not kept per lane: IT counts the passes of the whole loop, a lane's count
// is IT minus the pass it started at, and the limit test compares IT with the pass at
// which the lane reaches its limit. The passes that end an orbit with the count set to
// the limit (a settled point, an epsilon cross) end the lane, so the count is put right
// when the lane is handed back. Track keeps in NMin the pass that saw the smallest value.
// Without Limit the limit test is left out, for the passes in which the caller knows no
// lane reaches its limit.
template <class Vec, int Type, bool Track, bool Eps, bool Limit = true>
inline Vec iterate(Vec& U, Vec& V, Vec& SU, Vec& SV, Vec& W, Vec& WP, Vec& LU, Vec& LV, Vec& RU,
                   Vec& RV, const Vec IT, const Vec LIMIT, Vec& M, Vec& NMin, Vec& K, Vec& P,
                   Vec& E, const Vec CX, const Vec CY, const Vec p1, const Vec p2, const Vec bail) {
    const Vec zero = Vec::splat(0.0);
    const Vec one = Vec::splat(1.0);
    if constexpr (Eps) {
        K = K - one;
        const Vec kz = cmpEq(K, zero);
        RU = blend(RU, U, kz);
        RV = blend(RV, V, kz);
        const Vec grow = cmpLt(E, one) & kz;
        K = blend(K, P, kz);
        P = blend(P, P + one, grow);
        E = blend(E, Vec::splat(kEpsilonCountdown), grow);
    } else {
        // Without the epsilon counter the save interval stays 1: the reference point is
        // the point before every step.
        RU = U;
        RV = V;
    }
    stepOrbit<Type>(U, V, SU, SV, W, WP, CX, CY, p1, p2);
    Vec done = zero;
    if constexpr (Type == 9) done = leftBasinSquare(U, V);
    if constexpr (isNewton(Type)) {
        done = repeatsPoint(U, V, LU, LV);
        if constexpr (Limit) done = done | cmpGe(IT, LIMIT);
        LU = U;
        LV = V;
    }
    Vec mod = SU + SV;
    if constexpr (!isNewton(Type)) {
        if constexpr (Limit) done = done | cmpGe(IT, LIMIT);
        done = done | cmpGe(mod, bail);
    }
    if constexpr (Track) {
        mod = smallestCandidate(mod, U, V);
        const Vec smaller = cmpLt(mod, M);
        M = blend(M, mod, smaller);
        NMin = blend(NMin, IT, smaller);
    }
    if constexpr (Eps) {
        done = done | crossesAxis(U, V);
        E = E - one;  // a crossing lane, which keeps its counter, is done anyway
    }
    return done | settledPoint(RU, RV, U, V);
}

// The caller's promise, which the loop's reads of the tables rely on.
template <class Vec>
inline bool inTables(const KernelParams& params, PixelPos p) {
    return static_cast<uint16_t>(p.x) < params.columns && static_cast<uint16_t>(p.y) < params.rows;
}

template <class Vec, int Type, bool Track, bool Eps, int N>
void runLoop(const KernelParams& given, const KernelIo& io) {
    // A copy of its own: a colour written through the caller's pointers could, for all
    // the compiler knows, change the caller's record, which it would then read again.
    const KernelParams params = given;
    using L = Lanes<Vec, N>;
    constexpr int kLanes = Vec::kLanes;
    constexpr int kCount = L::kCount;
    constexpr bool kPerPixelConstant = addsTablePoint(Type);
    constexpr bool kPhoenix = isPhoenix(Type);
    constexpr bool kNewton = isNewton(Type);
    // Between passes a lane needs only its point (and the previous ones some types
    // read): the save interval is 1 and no smallest value is tracked.
    constexpr bool kCarriesPointOnly = !Track && !Eps;
    // Not cleared: a lane's fields are set when it starts, and only those the type and
    // bookkeeping use are read, which small batches (a tesseral edge) would feel.
    L s;

    constexpr std::size_t kOutbox = 64;
    std::size_t feedPos = 0, feedEnd = 0;  // the run of the batch fetched last
    bool dry = false;
    KernelOut outbox[kOutbox];
    std::size_t outLen = 0;
    double pass = 0;  // passes of the loop so far, the same in every lane

    // The two values of pixel `index`'s point a lane starts from, computed as the
    // scalar orbit computes them: the coordinate tables for the types that add the
    // point at every step, viewLeft + x * stepX (and the same down) for the others.
    auto pointOf = [&](std::size_t index, double& a, double& b) KERNEL_INLINE {
        const PixelPos p = params.batch[index];
        assert(inTables<Vec>(params, p));
        if constexpr (kPerPixelConstant) {
            a = params.xCoord[p.x];
            b = params.yCoord[p.y];
        } else {
            a = params.viewLeft + (p.x + params.originX) * params.stepX;
            b = params.viewTop + (p.y + params.originY) * params.stepY;
        }
    };
    // The scalar loop's starting state, then the type's start from the pixel's point.
    auto start = [&](int i, std::size_t index) {
        double a, b;
        pointOf(index, a, b);
        s.u[i] = 0;
        s.v[i] = 0;
        s.su[i] = 0;
        s.sv[i] = 0;
        s.ru[i] = 0;
        s.rv[i] = 0;
        s.n[i] = pass;  // the pass the lane starts at
        s.limit[i] = pass + params.maxIterations;
        if constexpr (kPhoenix) {
            s.w[i] = 0;
            s.wp[i] = 0;
        }
        if constexpr (kNewton) {
            s.lu[i] = kNoLastPoint;
            s.lv[i] = kNoLastPoint;
        }
        if constexpr (Track) {
            s.m[i] = kNoSmallestYet;
            s.nMin[i] = -1;  // no smallest value seen yet
        }
        if constexpr (Eps) {
            s.k[i] = kFirstSaveInterval;
            s.p[i] = kFirstSaveInterval;
            s.e[i] = kEpsilonCountdown;
        }
        if constexpr (kPerPixelConstant) {
            s.cx[i] = a;
            s.cy[i] = b;
        }
        startOrbit<Type>(s.u[i], s.v[i], s.w[i], a, b);
        s.busy[i] = true;
        s.index[i] = static_cast<uint32_t>(index);
    };
    // The fields the type and bookkeeping use, the only ones ever set.
    auto copyLane = [&](int to, int from) {
        auto copy = [&](double* f) { f[to] = f[from]; };
        copy(s.u), copy(s.v), copy(s.su), copy(s.sv), copy(s.ru), copy(s.rv), copy(s.n),
            copy(s.limit);
        if constexpr (kPhoenix) copy(s.w), copy(s.wp);
        if constexpr (kNewton) copy(s.lu), copy(s.lv);
        if constexpr (Track) copy(s.m), copy(s.nMin);
        if constexpr (Eps) copy(s.k), copy(s.p), copy(s.e);
        if constexpr (kPerPixelConstant) copy(s.cx), copy(s.cy);
    };
    // Hands back lane i of `st` with its final count n: the colour, where the count
    // alone gives it, else the orbit for the engine to colour.
    auto handBack = [&](const L& st, int i, int32_t n, uint32_t index) KERNEL_INLINE {
        if (params.counts) params.counts[index] = n;
        // countColourEntries is 0 or the limit, so a count below it is below the limit.
        if (static_cast<uint32_t>(n) < params.countColourEntries) {
            params.colours[index] = params.countColours[n];
            return;
        }
        if (n >= params.maxIterations && params.insideFixed) {
            params.colours[index] = params.insideColour;
            return;
        }
        KernelOut& o = outbox[outLen++];
        o.u = st.u[i];
        o.v = st.v[i];
        o.su = st.su[i];
        o.sv = st.sv[i];
        o.m = Track ? st.m[i] : kNoSmallestYet;
        o.ru = st.ru[i];
        o.rv = st.rv[i];
        o.n = n;
        o.nMin = Track && st.nMin[i] >= 0 ? static_cast<int32_t>(st.nMin[i] - st.n[i]) + 2 : 0;
        o.index = index;
        if (outLen == kOutbox) {
            io.finish(io.context, outbox, outLen);
            outLen = 0;
        }
    };
    // Lane i of the lanes, whose orbit ended before pass `pass`.
    auto emit = [&](int i) KERNEL_INLINE {
        bool atLimit = settledPoint(s.ru[i], s.rv[i], s.u[i], s.v[i]);
        if constexpr (Eps) atLimit = atLimit || crossesAxis(s.u[i], s.v[i]);
        const int32_t n = atLimit ? static_cast<int32_t>(params.maxIterations)
                                  : static_cast<int32_t>(pass - s.n[i]);
        handBack(s, i, n, s.index[i]);
    };
    // The probe: a block of kCount pixels side by side from their start, for at most
    // kProbePasses passes. Most orbits of a picture far from the set end in a few
    // passes, and handing lanes over one by one would cost more than their orbits;
    // those it ends are handed back from here, the others wait for a lane and start
    // again from the beginning there. Where the count gives the outside colour the
    // probe keeps only each lane's count (CountOnly), and a lane whose colour needs its
    // orbit after all waits too; else a lane that is done keeps its last state for the
    // colouring, in pr (of which only what the probe stores is read, and the start
    // pass, which is 0).
    L pr;
    for (double& n : pr.n) n = 0;
    uint32_t waiting[kCount];
    int waitPos = 0, waitLen = 0;
    const bool countOnly = params.countColourEntries > 0;
    auto probe = [&]<bool CountOnly>(std::size_t first) {
        alignas(64) double a[kCount], b[kCount];
        for (int i = 0; i < kCount; ++i) pointOf(first + static_cast<std::size_t>(i), a[i], b[i]);
        const Vec zero = Vec::splat(0.0);
        const Vec one = Vec::splat(1.0);
        const Vec limit = Vec::splat(params.maxIterations);
        const Vec p1 = Vec::splat(params.p1);
        const Vec p2 = Vec::splat(params.p2);
        const Vec bail = Vec::splat(params.bailout);
        constexpr int kFull = (1 << kLanes) - 1;
        // The emit's test for a count set to the limit, on the lanes' state now.
        auto atLimitNow = [&](Vec u, Vec v, Vec ru, Vec rv) KERNEL_INLINE {
            Vec atLimit = settledPoint(ru, rv, u, v);
            if constexpr (Eps) atLimit = atLimit | crossesAxis(u, v);
            return atLimit;
        };
        Vec U[N], V[N], SU[N], SV[N], W[N], WP[N], LU[N], LV[N], RU[N], RV[N], M[N], NMin[N], K[N],
            P[N], E[N], CX[N], CY[N], OUT[N], CNT[N], AT[N];
        int outBits[N];
#pragma GCC unroll 8
        for (int j = 0; j < N; ++j) {
            const Vec A = Vec::load(a + j * kLanes);
            const Vec B = Vec::load(b + j * kLanes);
            U[j] = V[j] = W[j] = zero;
            startOrbit<Type>(U[j], V[j], W[j], A, B);
            SU[j] = SV[j] = RU[j] = RV[j] = WP[j] = zero;
            LU[j] = LV[j] = Vec::splat(kNoLastPoint);
            M[j] = Vec::splat(kNoSmallestYet);
            NMin[j] = Vec::splat(-1.0);
            K[j] = P[j] = Vec::splat(kFirstSaveInterval);
            E[j] = Vec::splat(kEpsilonCountdown);
            CX[j] = A;
            CY[j] = B;
            OUT[j] = CNT[j] = AT[j] = zero;
            outBits[j] = 0;
        }
        Vec IT = zero;
        for (int t = 0; t < kProbePasses; ++t) {
            int allOut = kFull;
#pragma GCC unroll 8
            for (int j = 0; j < N; ++j) {
                if (outBits[j] == kFull) continue;
                const Vec u = U[j], v = V[j], su = SU[j], sv = SV[j], w = W[j], wp = WP[j],
                          lu = LU[j], lv = LV[j], ru = RU[j], rv = RV[j], m = M[j], nMin = NMin[j],
                          k = K[j], pp = P[j], e = E[j];
                const Vec d = iterate<Vec, Type, Track, Eps>(
                    U[j], V[j], SU[j], SV[j], W[j], WP[j], LU[j], LV[j], RU[j], RV[j], IT, limit,
                    M[j], NMin[j], K[j], P[j], E[j], CX[j], CY[j], p1, p2, bail);
                const Vec out = OUT[j];
                const Vec ends = blend(d, zero, out);  // done now, not before
                CNT[j] = blend(CNT[j], IT + one, ends);
                if constexpr (CountOnly) {
                    // What the lane's state would tell at the end, taken now: the
                    // state itself may run on.
                    AT[j] = blend(AT[j], atLimitNow(U[j], V[j], RU[j], RV[j]), ends);
                } else {
                    U[j] = blend(U[j], u, out);
                    V[j] = blend(V[j], v, out);
                    SU[j] = blend(SU[j], su, out);
                    SV[j] = blend(SV[j], sv, out);
                    RU[j] = blend(RU[j], ru, out);
                    RV[j] = blend(RV[j], rv, out);
                    if constexpr (kPhoenix) {
                        W[j] = blend(W[j], w, out);
                        WP[j] = blend(WP[j], wp, out);
                    }
                    if constexpr (kNewton) {
                        LU[j] = blend(LU[j], lu, out);
                        LV[j] = blend(LV[j], lv, out);
                    }
                    if constexpr (Track) {
                        M[j] = blend(M[j], m, out);
                        NMin[j] = blend(NMin[j], nMin, out);
                    }
                    if constexpr (Eps) {
                        K[j] = blend(K[j], k, out);
                        P[j] = blend(P[j], pp, out);
                        E[j] = blend(E[j], e, out);
                    }
                }
                OUT[j] = out | d;
                outBits[j] = maskBits(OUT[j]);
                allOut &= outBits[j];
            }
            IT = IT + one;
            if (allOut == kFull) break;
        }
        alignas(64) double count[kCount];
        uint32_t ended = 0;
#pragma GCC unroll 8
        for (int j = 0; j < N; ++j) {
            const int o = j * kLanes;
            ended |= static_cast<uint32_t>(outBits[j]) << o;
            if constexpr (CountOnly) {
                Vec::store(count + o, blend(CNT[j], limit, AT[j]));
            } else {
                Vec::store(count + o, blend(CNT[j], limit, atLimitNow(U[j], V[j], RU[j], RV[j])));
                Vec::store(pr.u + o, U[j]);
                Vec::store(pr.v + o, V[j]);
                Vec::store(pr.su + o, SU[j]);
                Vec::store(pr.sv + o, SV[j]);
                Vec::store(pr.ru + o, RU[j]);
                Vec::store(pr.rv + o, RV[j]);
                if constexpr (Track) {
                    Vec::store(pr.m + o, M[j]);
                    Vec::store(pr.nMin + o, NMin[j]);
                }
            }
        }
        for (int i = 0; i < kCount; ++i) {
            const auto index = static_cast<uint32_t>(first) + static_cast<uint32_t>(i);
            const auto n = static_cast<int32_t>(count[i]);
            if (!(ended >> i & 1)) {
                waiting[waitLen++] = index;
            } else if constexpr (CountOnly) {
                if (static_cast<uint32_t>(n) < params.countColourEntries) {
                    if (params.counts) params.counts[index] = n;
                    params.colours[index] = params.countColours[n];
                } else if (n >= params.maxIterations && params.insideFixed) {
                    if (params.counts) params.counts[index] = n;
                    params.colours[index] = params.insideColour;
                } else {
                    waiting[waitLen++] = index;  // its colour needs the orbit
                }
            } else {
                handBack(pr, i, n, index);
            }
        }
    };

    // Pixels for the lanes: those the probe left, and where it is resting, the batch's.
    int probeRest = 0;  // blocks to pass by before the probe is tried again
    auto refillWaiting = [&]() {
        waitPos = waitLen = 0;
        while (waitLen == 0) {
            if (feedPos == feedEnd) {
                if (dry) return;
                const std::size_t n = io.fetch(io.context, &feedPos);
                if (n == 0) {
                    dry = true;
                    return;
                }
                feedEnd = feedPos + n;
            }
            if (feedEnd - feedPos >= static_cast<std::size_t>(kCount) && probeRest == 0) {
                if (countOnly) {
                    probe.template operator()<true>(feedPos);
                } else {
                    probe.template operator()<false>(feedPos);
                }
                feedPos += kCount;
                // Where most orbits outlast the probe it only costs: rest a while.
                if (2 * waitLen > kCount) probeRest = kProbeRest;
                continue;
            }
            if (probeRest > 0) --probeRest;
            const std::size_t left = feedEnd - feedPos;
            const std::size_t n =
                left < static_cast<std::size_t>(kCount) ? left : static_cast<std::size_t>(kCount);
            for (std::size_t k = 0; k < n; ++k)
                waiting[waitLen++] = static_cast<uint32_t>(feedPos++);
        }
    };
    auto next = [&](std::size_t& index) KERNEL_INLINE {
        if (waitPos == waitLen) refillWaiting();
        if (waitPos == waitLen) return false;
        index = waiting[waitPos++];
        return true;
    };
    // A lane with no pixel of its own shadows a busy lane, so it computes only values
    // that lane computes (no stray slow operands) and finishes when it does.
    int idle = 0;
    auto shadowIdleLanes = [&]() {
        int source = 0;
        while (!s.busy[source]) ++source;
        for (int i = 0; i < kCount; ++i)
            if (!s.busy[i]) copyLane(i, source);
    };

    const Vec zero = Vec::splat(0.0);
    const Vec p1 = Vec::splat(params.p1);
    const Vec p2 = Vec::splat(params.p2);
    const Vec bail = Vec::splat(params.bailout);
    const Vec one = Vec::splat(1.0);
    alignas(64) double laneNumbers[kLanes];
    for (int l = 0; l < kLanes; ++l) laneNumbers[l] = l;
    const Vec laneNumber = Vec::load(laneNumbers);

    // The lanes live in these between passes; s holds a vector's state only while its
    // finished lanes are handed back, and every lane's when idle lanes are set.
    Vec U[N], V[N], SU[N], SV[N], W[N], WP[N], LU[N], LV[N], RU[N], RV[N], LIMIT[N], M[N], NMin[N],
        K[N], P[N], E[N], CX[N], CY[N], D[N];
    auto load = [&](int j) KERNEL_INLINE {
        const int o = j * kLanes;
        U[j] = Vec::load(s.u + o);
        V[j] = Vec::load(s.v + o);
        SU[j] = Vec::load(s.su + o);
        SV[j] = Vec::load(s.sv + o);
        RU[j] = Vec::load(s.ru + o);
        RV[j] = Vec::load(s.rv + o);
        LIMIT[j] = Vec::load(s.limit + o);
        if constexpr (kPhoenix) {
            W[j] = Vec::load(s.w + o);
            WP[j] = Vec::load(s.wp + o);
        }
        if constexpr (kNewton) {
            LU[j] = Vec::load(s.lu + o);
            LV[j] = Vec::load(s.lv + o);
        }
        if constexpr (Track) {
            M[j] = Vec::load(s.m + o);
            NMin[j] = Vec::load(s.nMin + o);
        }
        if constexpr (Eps) {
            K[j] = Vec::load(s.k + o);
            P[j] = Vec::load(s.p + o);
            E[j] = Vec::load(s.e + o);
        }
        if constexpr (kPerPixelConstant) {
            CX[j] = Vec::load(s.cx + o);
            CY[j] = Vec::load(s.cy + o);
        }
    };
    auto store = [&](int j) KERNEL_INLINE {
        const int o = j * kLanes;
        Vec::store(s.u + o, U[j]);
        Vec::store(s.v + o, V[j]);
        Vec::store(s.su + o, SU[j]);
        Vec::store(s.sv + o, SV[j]);
        Vec::store(s.ru + o, RU[j]);
        Vec::store(s.rv + o, RV[j]);
        Vec::store(s.limit + o, LIMIT[j]);
        if constexpr (kPhoenix) {
            Vec::store(s.w + o, W[j]);
            Vec::store(s.wp + o, WP[j]);
        }
        if constexpr (kNewton) {
            Vec::store(s.lu + o, LU[j]);
            Vec::store(s.lv + o, LV[j]);
        }
        if constexpr (Track) {
            Vec::store(s.m + o, M[j]);
            Vec::store(s.nMin + o, NMin[j]);
        }
        if constexpr (Eps) {
            Vec::store(s.k + o, K[j]);
            Vec::store(s.p + o, P[j]);
            Vec::store(s.e + o, E[j]);
        }
        if constexpr (kPerPixelConstant) {
            Vec::store(s.cx + o, CX[j]);
            Vec::store(s.cy + o, CY[j]);
        }
    };
    // The lanes of vector j in `mask` start pixels whose points are in A and B: what
    // start gives them, made in the registers (reading back what start writes lane by
    // lane would stall on every field).
    auto startVector = [&](int j, Vec mask, Vec A, Vec B) KERNEL_INLINE {
        Vec u0 = zero, v0 = zero, w0 = zero;
        startOrbit<Type>(u0, v0, w0, A, B);
        U[j] = blend(U[j], u0, mask);
        V[j] = blend(V[j], v0, mask);
        SU[j] = blend(SU[j], zero, mask);
        SV[j] = blend(SV[j], zero, mask);
        RU[j] = blend(RU[j], zero, mask);
        RV[j] = blend(RV[j], zero, mask);
        LIMIT[j] = blend(LIMIT[j], Vec::splat(pass + params.maxIterations), mask);
        if constexpr (kPhoenix) {
            W[j] = blend(W[j], w0, mask);
            WP[j] = blend(WP[j], zero, mask);
        }
        if constexpr (kNewton) {
            LU[j] = blend(LU[j], Vec::splat(kNoLastPoint), mask);
            LV[j] = blend(LV[j], Vec::splat(kNoLastPoint), mask);
        }
        if constexpr (Track) {
            M[j] = blend(M[j], Vec::splat(kNoSmallestYet), mask);
            NMin[j] = blend(NMin[j], Vec::splat(-1.0), mask);
        }
        if constexpr (Eps) {
            K[j] = blend(K[j], Vec::splat(kFirstSaveInterval), mask);
            P[j] = blend(P[j], Vec::splat(kFirstSaveInterval), mask);
            E[j] = blend(E[j], Vec::splat(kEpsilonCountdown), mask);
        }
        if constexpr (kPerPixelConstant) {
            CX[j] = blend(CX[j], A, mask);
            CY[j] = blend(CY[j], B, mask);
        }
    };

    for (int i = 0; i < kCount; ++i) {
        std::size_t index;
        if (next(index)) {
            start(i, index);
        } else {
            s.busy[i] = false;
            ++idle;
        }
    }
    if (idle < kCount) {
        if (idle > 0) shadowIdleLanes();
#pragma GCC unroll 8
        for (int j = 0; j < N; ++j) load(j);
    }

    // The earliest pass at which a lane reaches its limit, or one before it: a lane
    // started later reaches its limit later, so it changes only when the lanes that
    // held it end.
    double firstLimit = 0;
    while (idle < kCount) {
        // No lane reaches its limit before pass firstLimit, so the passes before it run
        // without the limit test, which the last pass then adds.
        if (pass >= firstLimit) {
            alignas(64) double limits[kCount];
#pragma GCC unroll 8
            for (int j = 0; j < N; ++j) Vec::store(limits + j * kLanes, LIMIT[j]);
            firstLimit = limits[0];
            for (int i = 1; i < kCount; ++i)
                firstLimit = limits[i] < firstLimit ? limits[i] : firstLimit;
        }
        const double passes = firstLimit - pass;
        int64_t left = passes > 0 ? static_cast<int64_t>(passes) : 0;  // passes without the test
        Vec IT = Vec::splat(pass);
        // Every lane's pass j before vector `from`: from N the whole pass, else the pass
        // that ended a lane of vector `from`, whose earlier vectors have taken it.
        auto fullPass = [&](int from) KERNEL_INLINE {
#pragma GCC unroll 8
            for (int j = 0; j < N; ++j) {
                if (j < from) {
                    D[j] = zero;
                    continue;
                }
                D[j] = iterate<Vec, Type, Track, Eps, false>(
                    U[j], V[j], SU[j], SV[j], W[j], WP[j], LU[j], LV[j], RU[j], RV[j], IT, LIMIT[j],
                    M[j], NMin[j], K[j], P[j], E[j], CX[j], CY[j], p1, p2, bail);
            }
            pass += 1;
        };
        if constexpr (kCarriesPointOnly) {
            // The passes in which no lane can reach its limit keep only what the next
            // pass reads (the point, and the types' previous points): the squares, the
            // point before the step and the done lanes stay in registers. A vector with
            // a lane done is left before its step is kept, and the pass is made again
            // from it with everything kept; the vectors before it have taken the pass,
            // none of their lanes done, and what they do not keep the next pass sets.
            int from = 0;
            int64_t taken = 0;
            for (; taken < left; ++taken) {
#pragma GCC unroll 8
                for (from = 0; from < N; ++from) {
                    Vec u = U[from], v = V[from], w = W[from], wp = WP[from], lu = LU[from],
                        lv = LV[from], su, sv, ru, rv, m, nMin, k, pp, e;
                    const Vec d = iterate<Vec, Type, Track, Eps, false>(
                        u, v, su, sv, w, wp, lu, lv, ru, rv, IT, LIMIT[from], m, nMin, k, pp, e,
                        CX[from], CY[from], p1, p2, bail);
                    if (maskBits(d) != 0) break;
                    U[from] = u;
                    V[from] = v;
                    if constexpr (kPhoenix) {
                        W[from] = w;
                        WP[from] = wp;
                    }
                    if constexpr (kNewton) {
                        LU[from] = lu;
                        LV[from] = lv;
                    }
                }
                if (from < N) break;
            }
            pass += static_cast<double>(taken);
            fullPass(taken < left ? from : 0);
        } else {
            for (;;) {
                fullPass(0);
                Vec any = zero;
#pragma GCC unroll 8
                for (int j = 0; j < N; ++j) any = any | D[j];
                if (maskBits(any) != 0 || left-- == 0) break;
                if constexpr (Track) IT = IT + one;
            }
        }
        // The limit test of the last pass, made at its pass number.
        IT = Vec::splat(pass - 1);
        bool reshadow = false;
#pragma GCC unroll 8
        for (int j = 0; j < N; ++j) {
            int bits = maskBits(D[j] | cmpGe(IT, LIMIT[j]));
            if (bits == 0) continue;
            store(j);  // for emit, and for start where lanes go idle
            Vec started = zero, A = zero, B = zero;
            while (bits != 0) {
                const int l = __builtin_ctz(static_cast<unsigned>(bits));
                bits &= bits - 1;
                const int i = j * kLanes + l;
                if (!s.busy[i]) {
                    reshadow = true;
                    continue;
                }
                emit(i);
                std::size_t index;
                if (next(index)) {
                    double a, b;
                    pointOf(index, a, b);
                    s.n[i] = pass;
                    s.index[i] = static_cast<uint32_t>(index);
                    const Vec lane = cmpEq(laneNumber, Vec::splat(l));
                    A = blend(A, Vec::splat(a), lane);
                    B = blend(B, Vec::splat(b), lane);
                    started = started | lane;
                } else {
                    s.busy[i] = false;
                    ++idle;
                    reshadow = true;
                }
            }
            startVector(j, started, A, B);
        }
        // Idle lanes that finished with the lane they followed, or lanes that just went
        // idle, follow a busy lane again.
        if (reshadow && idle < kCount) {
#pragma GCC unroll 8
            for (int j = 0; j < N; ++j) store(j);
            shadowIdleLanes();
#pragma GCC unroll 8
            for (int j = 0; j < N; ++j) load(j);
        }
    }
    if (outLen > 0) io.finish(io.context, outbox, outLen);
}

// The loop for the type and bookkeeping of the batch.
template <class Vec, int N>
void runWithLanes(const KernelParams& params, const KernelIo& io) {
    const bool track = params.trackSmallest;
    const bool eps = params.epsilonCross && !track;  // the two methods exclude each other
    auto pick = [&]<int Type>() {
        if (track) {
            runLoop<Vec, Type, true, false, N>(params, io);
        } else if (eps) {
            runLoop<Vec, Type, false, true, N>(params, io);
        } else {
            runLoop<Vec, Type, false, false, N>(params, io);
        }
    };
    switch (params.type) {
        case 1:
            pick.template operator()<1>();
            break;
        case 2:
            pick.template operator()<2>();
            break;
        case 3:
            pick.template operator()<3>();
            break;
        case 4:
            pick.template operator()<4>();
            break;
        case 5:
            pick.template operator()<5>();
            break;
        case 6:
            pick.template operator()<6>();
            break;
        case 7:
            pick.template operator()<7>();
            break;
        case 8:
            pick.template operator()<8>();
            break;
        case 9:
            pick.template operator()<9>();
            break;
        default:
            break;  // other types never come here
    }
}

// A batch of a few pixels takes as long as its longest orbit: vectors it cannot fill
// would only lengthen every pass, so it gets as many as it fills.
template <class Vec, int N>
void runForParams(const KernelParams& params, const KernelIo& io) {
    const std::size_t lanes = static_cast<std::size_t>(Vec::kLanes);
    if (params.pixels <= lanes) {
        runWithLanes<Vec, 1>(params, io);
    } else if (params.pixels <= 2 * lanes) {
        runWithLanes<Vec, 2>(params, io);
    } else {
        runWithLanes<Vec, N>(params, io);
    }
}

#undef KERNEL_INLINE

}  // namespace kernel_loop
}  // namespace vesper
