// Whether laying a file's pages over memory (a private mapping) instead of
// reading them can make an open cheaper than the read: a file in the page cache
// is brought into memory and each of its 64-byte lines is loaded once, as the
// open's checks walk it, at the sizes of the open benchmark's data files at
// 100,000 and 1,000,000 records (bench/tables_open_read.cpp).
//   ReadIntoWarmLargePages  read() into memory with large pages touched before
//                           the rounds (where the engine's arena puts an image),
//                           then the walk: the open as it is;
//   MapPopulatedThenWalk    a private mapping with its page-table entries made
//                           in the mapping call, the walk, the unmapping: the
//                           mapped open;
//   MapThenWalk             the same, the entries made as the walk meets them;
//   WalkMappedAgain         the walk over a mapping made once before the rounds:
//                           what the walk costs once its pages have been met.
// The difference between the last and the mapped sides is the price of a page
// met for the first time. On a host whose processor fills its address
// translation from the page tables alone, that is a miss of the translation
// cache; on a guest whose hypervisor keeps page tables of its own, each new
// page's first touch goes out to the hypervisor.
//   ./build/rel/bench/bench_file_map_first_touch --benchmark_repetitions=7
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A file of `bytes` bytes of varied contents, made once per program and removed
// at its end.
class TestFile {
public:
    explicit TestFile(size_t bytes) : size_(bytes)
    {
        path_ = (std::filesystem::temp_directory_path() /
                 ("kv_map_first_touch_" + std::to_string(::getpid()) + "_" + std::to_string(bytes)))
                    .string();
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd_ < 0)
            std::abort();
        std::vector<uint8_t> chunk(1 << 20);
        uint32_t x = 12345;
        for (size_t done = 0; done < bytes;) {
            for (uint8_t& b : chunk) {
                x = x * 1103515245u + 12345u;
                b = uint8_t(x >> 24);
            }
            const size_t n = std::min(chunk.size(), bytes - done);
            if (::pwrite(fd_, chunk.data(), n, off_t(done)) != ssize_t(n))
                std::abort();
            done += n;
        }
    }
    ~TestFile()
    {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    TestFile(const TestFile&) = delete;
    TestFile& operator=(const TestFile&) = delete;
    int fd() const { return fd_; }
    size_t size() const { return size_; }

private:
    std::string path_;
    int fd_ = -1;
    size_t size_;
};

const TestFile& FileOf(size_t bytes)
{
    static std::map<size_t, std::unique_ptr<TestFile>> files;
    auto& f = files[bytes];
    if (!f)
        f = std::make_unique<TestFile>(bytes);
    return *f;
}

size_t Pages(size_t n) { return (n + 4095) & ~size_t(4095); }

// Loads one byte of each line, the loads side by side.
uint8_t Walk(const uint8_t* p, size_t n)
{
    uint8_t sum = 0;
    for (size_t k = 0; k < n; k += 64)
        sum = uint8_t(sum + p[k]);
    return sum;
}

void ReadIntoWarmLargePages(benchmark::State& state)
{
    const TestFile& f = FileOf(size_t(state.range(0)));
    const size_t n = Pages(f.size());
    auto* buf = static_cast<uint8_t*>(mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (buf == MAP_FAILED)
        std::abort();
    madvise(buf, n, MADV_HUGEPAGE);
    std::memset(buf, 1, n);
    for (auto _ : state) {
        for (size_t done = 0; done < f.size();) {
            const ssize_t r = ::pread(f.fd(), buf + done, f.size() - done, off_t(done));
            if (r <= 0)
                std::abort();
            done += size_t(r);
        }
        benchmark::DoNotOptimize(Walk(buf, f.size()));
    }
    munmap(buf, n);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size()));
}

void MapAndWalk(benchmark::State& state, int extraFlags)
{
    const TestFile& f = FileOf(size_t(state.range(0)));
    const size_t n = Pages(f.size());
    for (auto _ : state) {
        void* p = mmap(nullptr, n, PROT_READ, MAP_PRIVATE | extraFlags, f.fd(), 0);
        if (p == MAP_FAILED)
            std::abort();
        benchmark::DoNotOptimize(Walk(static_cast<const uint8_t*>(p), f.size()));
        munmap(p, n);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size()));
}

void MapPopulatedThenWalk(benchmark::State& state) { MapAndWalk(state, MAP_POPULATE); }
void MapThenWalk(benchmark::State& state) { MapAndWalk(state, 0); }

void WalkMappedAgain(benchmark::State& state)
{
    const TestFile& f = FileOf(size_t(state.range(0)));
    const size_t n = Pages(f.size());
    void* p = mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_POPULATE, f.fd(), 0);
    if (p == MAP_FAILED)
        std::abort();
    benchmark::DoNotOptimize(Walk(static_cast<const uint8_t*>(p), f.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(Walk(static_cast<const uint8_t*>(p), f.size()));
    munmap(p, n);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size()));
}

const bool registered = [] {
    const std::pair<const char*, void (*)(benchmark::State&)> sides[] = {
        {"ReadIntoWarmLargePages", ReadIntoWarmLargePages},
        {"MapPopulatedThenWalk", MapPopulatedThenWalk},
        {"MapThenWalk", MapThenWalk},
        {"WalkMappedAgain", WalkMappedAgain},
    };
    // The data files of the open benchmark at 100,000 and 1,000,000 records.
    for (int64_t bytes : {int64_t{17'622'498}, int64_t{215'000'000}})
        for (const auto& [name, side] : sides)
            benchmark::RegisterBenchmark(name, side)->Arg(bytes)->Unit(benchmark::kMillisecond)->UseRealTime();
    return true;
}();

}  // namespace
