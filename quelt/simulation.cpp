#include "quelt/simulation.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/runtime/errors.hpp"
#include "common/runtime/messages.hpp"
#include "common/runtime/progress.hpp"
#include "common/runtime/threads.hpp"
#include "quelt/deviates.hpp"
#include "quelt/kernel.hpp"
#include "quelt/set_product.hpp"

namespace quelt {

namespace {

// The bytes of the blocks of sets, when R is not held: at most
// kTileBlockBytes, or the tests' budget (environment variable
// QUELT_SET_BLOCK_BUDGET, bytes), with which a few sets fill several blocks.
constexpr double kTileBlockBytes = 400e6;
double tile_block_limit() {
  if (const char* budget = std::getenv("QUELT_SET_BLOCK_BUDGET"); budget != nullptr && *budget != '\0')
    return std::min(kTileBlockBytes, std::strtod(budget, nullptr));
  return kTileBlockBytes;
}
constexpr size_t kTileSlots = 2;
// Outputs of a part of the product: a panel of columns of I - R.
constexpr size_t kRange = 64;

// The sort of the plain loops; sort_values gives the same order faster.
void exchange_sort(std::span<float> v) {
  for (size_t i = 0; i < v.size(); ++i)
    for (size_t j = i; j < v.size(); ++j)
      if (v[j] < v[i]) std::swap(v[i], v[j]);
}

// out[s*n_out + i] = sum over j < n_in of m[j + i*ld] * u[s*stride + j] for
// the nb sets s: the plain loops one set at a time, or the sets of a block
// side by side.
void matrix_times_sets(const float* m, size_t ld, size_t n_in, size_t n_out, const float* u, size_t stride, size_t nb,
                       SetProductWork& w, float* out) {
  if constexpr (kKernel == Kernel::Plain) {
    for (size_t s = 0; s < nb; ++s)
      for (size_t i = 0; i < n_out; ++i) {
        double sum = 0;
        for (size_t j = 0; j < n_in; ++j) sum += static_cast<double>(m[j + i * ld]) * u[s * stride + j];
        out[s * n_out + i] = static_cast<float>(sum);
      }
  } else {
    multiply_sets(m, ld, n_in, n_out, u, stride, nb, w, out);
  }
}

// The sets of one block: their deviates (then errors), the same packed for
// the products, their simulated residuals (then ordered), and those in
// reading order when printed.
struct SetBlock {
  SetBlock(size_t sets, size_t ndat, bool keep_unsorted)
      : u(sets * ndat), d(sets * ndat), unsorted(keep_unsorted ? sets * ndat : 0) {
    if constexpr (kKernel == Kernel::Fast) {
      deviates.reserve(sets * ndat);
      ut.resize(packed_size(ndat, sets));
    }
  }
  std::vector<float> u, d, unsorted;
  std::vector<double> ut;
  long long first = 1;  // number of the first set
  size_t nb = 0;        // sets in the block
  // The block's deviates as drawn, turned into u by the threads that compute
  // the block.
  BlockDeviates deviates;
};

// Work space of one thread computing parts of blocks: for the product of
// `sets` sets with the covariance root (`nobs` terms, none when there is
// none) and for those of blocks of `block` sets with identity minus hat.
struct PartWork {
  PartWork(size_t sets, size_t nobs, size_t block, size_t panel)
      : product(kKernel == Kernel::Fast ? SetProductWork(nobs, sets) : SetProductWork()),
        buff3(sets * nobs),
        panel(panel) {
    if constexpr (kKernel == Kernel::Fast) product.reserve_packed(block);
  }
  SetProductWork product;
  std::vector<float> buff3;
  std::vector<float> panel;  // columns of identity minus hat, when R is not held
};

// A block is computed in three steps, each of parts that threads can take
// independently, every part of a step before any of the next: the errors of
// a group of sets (packed for the product), a range of outputs of the
// product for every set of the block, and the sort of one set.
constexpr int kSteps = 3;

// The blocks on several threads. This thread draws the deviates of block
// after block (the generator's one sequence) and takes the finished blocks
// back in order for the report, the moments and the scratch file; between
// those it computes parts like the workers. A part is computed by the same
// operations whichever thread takes it, so the results do not depend on the
// number of threads. Each block has its own slot, so that the threads can
// compute one block while the next is drawn.
// False, before anything is drawn, when the system lets no worker start.
template <class NewBlock, class NewWork, class Prepare, class Draw, class Parts, class Compute, class Consume>
bool run_pipeline(size_t nblocks, size_t nslots, int workers, NewBlock new_block, NewWork new_work, Prepare prepare,
                  Draw draw, Parts parts, Compute compute, Consume consume) {
  std::vector<SetBlock> slots;
  slots.reserve(nslots);
  for (size_t k = 0; k < nslots; ++k) slots.push_back(new_block());
  // Where each slot's block stands: its step (kSteps when finished), the
  // next part of the step nobody has taken, and the parts not yet done.
  struct BlockProgress {
    int step = kSteps;
    size_t next = 0, left = 0;
  };
  std::vector<BlockProgress> stand(nslots);

  std::mutex m;
  std::condition_variable changed;
  size_t drawn = 0, consumed = 0;
  bool stop = false;

  // Everything is allocated here, before any worker starts; the last work
  // space is this thread's.
  std::vector<PartWork> works;
  works.reserve(static_cast<size_t>(workers) + 1);
  for (int t = 0; t <= workers; ++t) works.push_back(new_work());

  // Under the lock: a part of the oldest block that has one left, as
  // (block, step, part), or false.
  struct Part {
    size_t block = 0;
    int step = 0;
    size_t part = 0;
  };
  const auto take = [&](Part& p) {
    for (size_t b = consumed; b < drawn; ++b) {
      BlockProgress& s = stand[b % nslots];
      if (s.step < kSteps && s.next < parts(slots[b % nslots], s.step)) {
        p = {b, s.step, s.next++};
        return true;
      }
    }
    return false;
  };
  // Under the lock: the block at `step`, or at the first step after it that
  // has parts (a step without any is done at once).
  const auto open = [&](BlockProgress& s, const SetBlock& blk, int step) {
    while (step < kSteps && parts(blk, step) == 0) ++step;
    s = {step, 0, step < kSteps ? parts(blk, step) : 0};
  };
  // Computes the part, then counts it done; the last of a step opens the next.
  const auto run = [&](const Part& p, PartWork& w) {
    SetBlock& blk = slots[p.block % nslots];
    compute(blk, p.step, p.part, w);
    bool opened = false;
    {
      std::lock_guard<std::mutex> lock(m);
      BlockProgress& s = stand[p.block % nslots];
      if (--s.left == 0) {
        open(s, blk, s.step + 1);
        opened = true;
      }
    }
    if (opened) changed.notify_all();
  };
  const auto worker = [&](PartWork& w) {
    std::unique_lock<std::mutex> lock(m);
    while (true) {
      Part p;
      changed.wait(lock, [&] { return stop || take(p); });
      if (stop) return;
      lock.unlock();
      run(p, w);
      lock.lock();
    }
  };

  // Stops and joins the workers on every way out, an exception included.
  struct Joiner {
    std::mutex& m;
    bool& stop;
    std::condition_variable& cv;
    tal::Crew crew;
    ~Joiner() {
      {
        std::lock_guard<std::mutex> lock(m);
        stop = true;
      }
      cv.notify_all();
      crew = tal::Crew();
    }
  } joiner{m, stop, changed, {}};
  // Work space t belongs to the t-th worker lent.
  std::atomic<size_t> next_work{0};
  joiner.crew = tal::run_context().start(workers, [&] { worker(works[next_work.fetch_add(1)]); });
  if (joiner.crew.size() == 0) return false;
  PartWork& own = works.back();

  while (true) {
    std::unique_lock<std::mutex> lock(m);
    if (consumed == nblocks) break;
    if (stand[consumed % nslots].step == kSteps && consumed < drawn) {
      lock.unlock();
      consume(slots[consumed % nslots]);
      lock.lock();
      ++consumed;
      continue;
    }
    if (drawn < nblocks && drawn - consumed < nslots) {
      // The slot is free: its last block has been consumed, and no worker
      // touches a block that is not yet drawn.
      lock.unlock();
      SetBlock& blk = slots[drawn % nslots];
      prepare(blk, drawn);
      draw(blk);
      lock.lock();
      open(stand[drawn % nslots], blk, 0);
      ++drawn;
      lock.unlock();
      changed.notify_all();
      continue;
    }
    Part p;
    changed.wait(lock, [&] { return stand[consumed % nslots].step == kSteps || take(p); });
    if (stand[consumed % nslots].step == kSteps) continue;
    lock.unlock();
    run(p, own);
  }
  return true;
}

[[noreturn]] void scratch_failed(tal::FileFailure kind) {
  throw tal::FileError(kind, "(scratch file of the simulated sets)", 0, std::strerror(errno));
}

}  // namespace

namespace {

// The order of the bits of a single-precision value that is not a number is
// the order of the values, with -0 just below +0.
std::uint32_t order_key(float x) {
  std::uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b & 0x80000000u ? ~b : b | 0x80000000u;
}

float from_order_key(std::uint32_t k) {
  const std::uint32_t b = k & 0x80000000u ? k & 0x7fffffffu : ~k;
  float x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// Sorts v ascending by the keys of its bits, eleven bits at a time from the
// lowest, each pass keeping the order of the one before.
void radix_sort(std::span<float> v) {
  constexpr int kBits = 11, kPasses = 3;
  constexpr std::size_t kBuckets = std::size_t{1} << kBits;
  std::vector<std::uint32_t> key(v.size()), other(v.size());
  std::vector<std::size_t> count(kPasses * kBuckets, 0);
  for (std::size_t i = 0; i < v.size(); ++i) {
    key[i] = order_key(v[i]);
    for (int p = 0; p < kPasses; ++p) ++count[p * kBuckets + ((key[i] >> (p * kBits)) & (kBuckets - 1))];
  }
  for (int p = 0; p < kPasses; ++p) {
    std::size_t* c = count.data() + p * kBuckets;
    // A pass in which every key has the same digit changes nothing.
    if (c[(key.empty() ? 0 : (key[0] >> (p * kBits)) & (kBuckets - 1))] == v.size()) continue;
    std::size_t start = 0;
    for (std::size_t d = 0; d < kBuckets; ++d) start += std::exchange(c[d], start);
    for (const std::uint32_t k : key) other[c[(k >> (p * kBits)) & (kBuckets - 1)]++] = k;
    key.swap(other);
  }
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = from_order_key(key[i]);
}

}  // namespace

void sort_values(std::span<float> v) {
  // The only values that compare equal with different bits are -0 and +0;
  // where both occur their order is the exchange sort's own.
  bool nan = false, minus_zero = false, plus_zero = false;
  for (const float x : v) {
    nan |= std::isnan(x);
    if (x == 0) (std::signbit(x) ? minus_zero : plus_zero) = true;
  }
  if (minus_zero && plus_zero) {
    exchange_sort(v);
    return;
  }
  if (!nan) {
    radix_sort(v);
    return;
  }
  std::vector<size_t> at;
  std::vector<float> vals;
  for (size_t i = 0; i < v.size(); ++i)
    if (!std::isnan(v[i])) {
      at.push_back(i);
      vals.push_back(v[i]);
    }
  radix_sort(vals);
  for (size_t k = 0; k < at.size(); ++k) v[at[k]] = vals[k];
}

double tile_block_bytes(double ndat, double nsets, bool print_sets, int threads) {
  // Two slots of blocks of at most kTileBlockBytes, a panel of kRange
  // columns and the work of the product for every thread.
  const double set_bytes = ndat * (print_sets ? 28 : 24);
  const double sets = std::ceil(std::max(nsets, 1.0) / kSetLanes) * kSetLanes;
  return kTileSlots * std::min(kTileBlockBytes, sets * set_bytes) +
         std::max(threads, 1) * (kRange * ndat * sizeof(float) + 4e6);
}

long long limit_position(long long n, float c) {
  return static_cast<long long>(static_cast<long double>(n) * static_cast<long double>(c));
}

float correlation_probability(float ced2, std::span<const float> ce) {
  const size_t n = ce.size();
  size_t k = n;
  for (size_t p = 0; p < n; ++p)
    if (ced2 < ce[p]) {
      k = p + 1;
      break;
    }
  return static_cast<float>(static_cast<double>(k) / static_cast<double>(n));
}

namespace {

// The NSETS sets: drawn, passed through the matrices, sorted, printed when
// asked for, added to the sums of DM and DV, and written to the scratch file.
void generate_sets(const Header& h, Arrays& a, float vart, RandomState& rng, std::FILE* scratch,
                   tal::OutputUnit& report, int threads, const HatColumns* hat) {
  const size_t ndat = extent(a.ndat), nobs = extent(a.nobs);
  const long long nsets = h.NSETS;
  const bool correlated = h.KRDCV > 0, true_errors = h.KRDET > 0, print_sets = h.KPRSIM > 0;

  // Sets per block: four groups of sets that pass through the matrices side
  // by side, fewer when the slots would hold more than an eighth of the
  // matrix (at least 12 MB). Each set's numbers are the same for every
  // block size.
  const size_t nthreads = static_cast<size_t>(std::max(threads, 1));
  constexpr size_t kSlots = 4;
  const double per_set_bytes = kSlots * static_cast<double>(ndat) * (print_sets ? 24 : 20) +
                               (correlated ? 12.0 * static_cast<double>(nobs) * static_cast<double>(nthreads) : 0);
  const double budget = std::max(12e6, static_cast<double>(ndat) * static_cast<double>(ndat) * 4 / 8);
  size_t groups = 4;
  while (groups > 1 && static_cast<double>(groups * kSetLanes) * per_set_bytes > budget) --groups;
  // Without R held, every block forms each panel of I - R again: a block
  // takes all the sets, or as many groups as tile_block_limit() holds.
  if (hat != nullptr) {
    const double tile_set_bytes =
        static_cast<double>(ndat) * (print_sets ? 28 : 24) + (correlated ? 12.0 * static_cast<double>(nobs) : 0);
    const size_t all = static_cast<size_t>((nsets + static_cast<long long>(kSetLanes) - 1) / kSetLanes);
    const size_t fit = static_cast<size_t>(tile_block_limit() / (tile_set_bytes * kSetLanes));
    groups = std::max<size_t>(1, std::min(all, fit));
  }
  const long long per_block = kKernel == Kernel::Plain ? 1 : static_cast<long long>(groups * kSetLanes);
  const size_t nblocks = static_cast<size_t>((nsets + per_block - 1) / per_block);
  const auto sets_in = [&](size_t b) {
    return static_cast<size_t>(std::min<long long>(per_block, nsets - static_cast<long long>(b) * per_block));
  };

  // The deviates of a block, drawn in set order: one sequence for the run.
  // The fast form draws the pairs here and leaves their logarithms and roots
  // to the threads that compute the block.
  const auto draw = [&](SetBlock& blk) {
    const size_t n = blk.nb * ndat;
    if constexpr (kKernel == Kernel::Plain) {
      for (size_t k = 0; k < n; ++k) blk.u[k] = static_cast<float>(vart * rndv(rng));
    } else {
      blk.deviates.draw(rng, n);
    }
  };
  // The parts of each step of a block: the groups of sets, the ranges of
  // outputs, the sets.
  const auto parts = [&](const SetBlock& blk, int step) -> size_t {
    if constexpr (kKernel == Kernel::Plain) return 1;
    switch (step) {
      case 0:
        return (blk.nb + kSetLanes - 1) / kSetLanes;
      case 1:
        return (ndat + kRange - 1) / kRange;
      default:
        return blk.nb;
    }
  };
  // The errors of `ns` sets from their deviates u (ndat apart): correlated by
  // the root of the error covariance, then shifted by the true errors, as
  // asked for. The same operations for both forms.
  const auto make_errors = [&](float* u, size_t ns, PartWork& w) {
    if (correlated) {
      matrix_times_sets(a.V.data(), nobs, nobs, nobs, u, ndat, ns, w.product, w.buff3.data());
      for (size_t s = 0; s < ns; ++s)
        for (size_t i = 0; i < nobs; ++i) u[s * ndat + i] = w.buff3[s * nobs + i];
    }
    if (true_errors)
      for (size_t s = 0; s < ns; ++s)
        for (size_t i = 0; i < nobs; ++i)
          u[s * ndat + i] = static_cast<float>(u[s * ndat + i] + static_cast<double>(a.ET[i]));
  };
  // One part of a step.
  const auto compute = [&](SetBlock& blk, int step, size_t part, PartWork& w) {
    if constexpr (kKernel == Kernel::Plain) {
      if (step == 0) {
        make_errors(blk.u.data(), blk.nb, w);
      } else if (step == 1) {
        matrix_times_sets(a.R.data(), ndat, ndat, ndat, blk.u.data(), ndat, blk.nb, w.product, blk.d.data());
      } else {
        if (print_sets) std::copy_n(blk.d.begin(), blk.nb * ndat, blk.unsorted.begin());
        for (size_t s = 0; s < blk.nb; ++s) exchange_sort(std::span<float>(blk.d.data() + s * ndat, ndat));
      }
    } else if (step == 0) {
      // The errors of the sets of group `part`, packed for the product.
      const size_t s0 = part * kSetLanes, ns = std::min(kSetLanes, blk.nb - s0);
      blk.deviates.form(vart, s0 * ndat, (s0 + ns) * ndat, blk.u.data());
      make_errors(blk.u.data() + s0 * ndat, ns, w);
      pack_sets(blk.u.data(), ndat, ndat, blk.nb, part, part + 1, blk.ut.data());
    } else if (step == 1) {
      // The outputs of range `part` of every set.
      const size_t i0 = part * kRange;
      if (hat == nullptr) {
        multiply_packed(a.R.data(), ndat, ndat, ndat, blk.ut.data(), blk.nb, i0, i0 + kRange, w.product, blk.d.data());
      } else {
        hat->columns(i0, std::min(kRange, ndat - i0), true, w.panel.data(), ndat);
        multiply_packed(w.panel.data(), ndat, ndat, ndat, blk.ut.data(), blk.nb, i0, i0 + kRange, w.product,
                        blk.d.data(), TileArithmetic::Best, i0);
      }
    } else {
      // Set `part` sorted, kept aside first when printed.
      const size_t at = part * ndat;
      if (print_sets)
        std::copy_n(blk.d.begin() + static_cast<std::ptrdiff_t>(at), ndat,
                    blk.unsorted.begin() + static_cast<std::ptrdiff_t>(at));
      sort_values(std::span<float>(blk.d.data() + at, ndat));
    }
  };
  const double per_set = static_cast<double>(ndat) * ndat + (correlated ? static_cast<double>(nobs) * nobs : 0);
  tal::Progress progress(tal::program_name(), "simulated sets", nsets, per_set * static_cast<double>(nsets));
  // Each set in order: report, moments, scratch record.
  const auto consume = [&](const SetBlock& blk) {
    for (size_t s = 0; s < blk.nb; ++s) {
      const std::int32_t kset = static_cast<std::int32_t>(blk.first + static_cast<long long>(s));
      if (print_sets)
        write_simulated_set(report, kset, a, std::span<const float>(blk.unsorted.data() + s * ndat, ndat));
      const std::span<const float> ds(blk.d.data() + s * ndat, ndat);
      for (size_t i = 0; i < ndat; ++i) {
        a.DM[i] = static_cast<float>(a.DM[i] + static_cast<double>(ds[i]));
        a.DV[i] = static_cast<float>(a.DV[i] + static_cast<double>(ds[i]) * ds[i]);
      }
      if (ndat > 0 && std::fwrite(ds.data(), sizeof(float), ndat, scratch) != ndat)
        scratch_failed(tal::FileFailure::Write);
      if (print_sets) write_ordered_set(report, a, ds);
    }
    progress.update(blk.first + static_cast<long long>(blk.nb) - 1);
  };
  const auto prepare = [&](SetBlock& blk, size_t b) {
    blk.first = static_cast<long long>(b) * per_block + 1;
    blk.nb = sets_in(b);
  };
  const auto new_block = [&] { return SetBlock(static_cast<size_t>(per_block), ndat, print_sets); };
  const auto new_work = [&] {
    const size_t sets = static_cast<size_t>(per_block);
    return PartWork(std::min(sets, kSetLanes), correlated ? nobs : 0, sets, hat != nullptr ? kRange * ndat : 0);
  };

  // The threads besides this one, which computes too.
  const int workers = kKernel == Kernel::Plain ? 0 : static_cast<int>(nthreads - 1);
  const size_t nslots = std::min(nblocks, hat != nullptr ? kTileSlots : kSlots);
  if (workers < 1 ||
      !run_pipeline(nblocks, nslots, workers, new_block, new_work, prepare, draw, parts, compute, consume)) {
    SetBlock blk = new_block();
    PartWork w = new_work();
    for (size_t b = 0; b < nblocks; ++b) {
      prepare(blk, b);
      draw(blk);
      for (int step = 0; step < kSteps; ++step)
        for (size_t part = 0; part < parts(blk, step); ++part) compute(blk, step, part, w);
      consume(blk);
    }
  }
}

// DM and DV, the sums over the sets, become the mean and the standard
// deviation of every rank; returns S, the mean of DM.
double set_moments(Arrays& a, long long nsets) {
  const size_t ndat = extent(a.ndat);
  const double n = static_cast<double>(nsets);
  double smean = 0;
  for (size_t i = 0; i < ndat; ++i) {
    a.DM[i] = static_cast<float>(a.DM[i] * (1.0 / n));
    smean += a.DM[i];
    const double var = (a.DV[i] - n * static_cast<double>(a.DM[i]) * a.DM[i]) * (1.0 / (n - 1.0));
    // One set has no spread: its standard deviation is undefined.
    a.DV[i] = nsets > 1 ? static_cast<float>(std::sqrt(var)) : std::numeric_limits<float>::quiet_NaN();
  }
  return smean / static_cast<double>(a.ndat);
}

// CE of every set, read back from the scratch file in set order; `sdm2` is
// the sum of (DM - S)^2. The fast form reads the records a few hundred at a
// time and shares their sums among the threads (each set's sums in order).
std::vector<float> set_correlations(std::FILE* scratch, const Arrays& a, long long nsets, double smean, double sdm2,
                                    int threads) {
  const size_t ndat = extent(a.ndat);
  std::vector<float> ce(static_cast<size_t>(nsets));
  // The records still in the buffer reach the file here, or fail here.
  if (std::fflush(scratch) != 0) scratch_failed(tal::FileFailure::Write);
  std::rewind(scratch);
  const auto correlation = [&](const float* rec) {
    double sum = 0;
    for (size_t i = 0; i < ndat; ++i) sum += rec[i];
    const double dbar = sum * (1.0 / static_cast<double>(a.ndat));
    double cross = 0, sdd = 0;
    for (size_t i = 0; i < ndat; ++i) {
      cross += (rec[i] - dbar) * (a.DM[i] - smean);
      sdd += (rec[i] - dbar) * (rec[i] - dbar);
    }
    return static_cast<float>(cross * cross / (sdd * sdm2));
  };
  const size_t per_read = kKernel == Kernel::Plain || threads <= 1 || ndat == 0
                              ? 1
                              : std::max<size_t>(1, std::min<size_t>(256, (4u << 20) / (ndat * sizeof(float))));
  std::vector<float> recs(per_read * ndat);
  for (size_t k0 = 0; k0 < static_cast<size_t>(nsets); k0 += per_read) {
    const size_t n = std::min(per_read, static_cast<size_t>(nsets) - k0);
    if (ndat > 0 && std::fread(recs.data(), sizeof(float), n * ndat, scratch) != n * ndat)
      scratch_failed(tal::FileFailure::Read);
    if (n == 1) {
      ce[k0] = correlation(recs.data());
      continue;
    }
    tal::parallel_for(threads, n, 8, [&](size_t begin, size_t end) {
      for (size_t k = begin; k < end; ++k) ce[k0 + k] = correlation(recs.data() + k * ndat);
    });
  }
  return ce;
}

// The limits from the sorted CE, and CED and PROB of the ordered weighted
// residuals E.
Correlation correlation_results(std::vector<float>& ce, const Arrays& a, const Statistics& st, double smean,
                                double sdm2) {
  const long long nsets = static_cast<long long>(ce.size());
  const size_t ndat = extent(a.ndat);
  if constexpr (kKernel == Kernel::Plain) exchange_sort(ce);
  else sort_values(ce);

  Correlation c;
  const auto limit = [&](float factor) {
    const long long k = limit_position(nsets, factor);
    return k >= 1 && k <= nsets ? static_cast<float>(std::sqrt(static_cast<double>(ce[static_cast<size_t>(k - 1)])))
                                : std::numeric_limits<float>::quiet_NaN();
  };
  c.CL99 = limit(0.99f);
  c.CL95 = limit(0.95f);
  c.CL90 = limit(0.90f);

  double cross = 0, see = 0;
  for (size_t i = 0; i < ndat; ++i) {
    cross += (a.E[i] - static_cast<double>(st.EM)) * (a.DM[i] - smean);
    see += (a.E[i] - static_cast<double>(st.EM)) * (a.E[i] - static_cast<double>(st.EM));
  }
  const float ced2 = static_cast<float>(cross * cross / (see * sdm2));
  c.PROB = correlation_probability(ced2, ce);
  c.CED = static_cast<float>(std::sqrt(static_cast<double>(ced2)));
  c.CE = std::move(ce);
  return c;
}

}  // namespace

Correlation simulate(const Header& h, Arrays& a, float vart, const Statistics& st, RandomState& rng, std::FILE* scratch,
                     tal::OutputUnit& report, tal::OutputUnit& plot, int threads, const HatColumns* hat) {
  const size_t ndat = extent(a.ndat), nobs = extent(a.nobs);
  if (vart <= 0) vart = static_cast<float>(std::sqrt(static_cast<double>(st.SSQ) / (a.ndat - a.npar)));
  rng.ksave = 0;
  // Row i of V, needed along j, becomes column i.
  if (h.KRDCV > 0)
    for (size_t i = 0; i < nobs; ++i)
      for (size_t j = i + 1; j < nobs; ++j) std::swap(a.V[i + j * nobs], a.V[j + i * nobs]);

  generate_sets(h, a, vart, rng, scratch, report, threads, kKernel == Kernel::Fast ? hat : nullptr);
  const double smean = set_moments(a, h.NSETS);
  write_moments(report, a);
  write_plot_data(plot, a);

  double sdm2 = 0;
  for (size_t i = 0; i < ndat; ++i) sdm2 += (a.DM[i] - smean) * (a.DM[i] - smean);
  std::vector<float> ce = set_correlations(scratch, a, h.NSETS, smean, sdm2, threads);
  return correlation_results(ce, a, st, smean, sdm2);
}

}  // namespace quelt
