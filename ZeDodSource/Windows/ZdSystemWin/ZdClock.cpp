// Clocks, the performance-counter conversions and the local date.
#include "ZeDodSource/Windows/ZdSystemWin/ZdSystemWin.h"
#include "ZeDodSource/Windows/ZdWinAPI/ZdWinAPI.h"
#include "ZeDodSource/ZdMath/ZdMath.h"

namespace ZeDod {

namespace {

// Gives the time from the performance counter, or from the multimedia timer when there is no
// counter, and converts between counter ticks and time units. InitializePerformanceCounter sets
// the frequency that the readings and conversions share; until then it is 0, which stands for no
// counter. Products that may outgrow 64 bits go through a 128-bit multiply and divide. Local time
// and file times are split into date records at the end.
std::uint64_t counterFrequency = 0;
int counterAvailable = 0;

// The low word comes first: {5, 1} gives 4294967301.
std::uint64_t Low64(const std::uint32_t* words) { return (std::uint64_t{words[1]} << 32) | words[0]; }

// a x b / divisor without losing the product's upper bits.
std::uint64_t MulDiv128(std::uint64_t a, std::uint64_t b, std::uint64_t divisor) {
  std::uint32_t product[4];
  Mul64To128(a, b, product);
  std::uint32_t quotient[2];
  Div128By64(product, divisor, quotient);
  return Low64(quotient);
}

}  // namespace

int InitializePerformanceCounter() {
  EnsureWinApiTable();
  LARGE_INTEGER frequency{};
  if (WinApiTable.QueryPerformanceFrequencyFunc == nullptr || !WinApiTable.QueryPerformanceFrequencyFunc(&frequency)) {
    // A failed query counts as frequency 0, which sends the readings to the multimedia timer.
    frequency.QuadPart = 0;
  }
  SetPerformanceCounterFrequency(static_cast<std::uint64_t>(frequency.QuadPart));
  return 0;
}

void SetPerformanceCounterFrequency(std::uint64_t frequency) {
  counterFrequency = frequency;
  // Changes together with the frequency, so a reading that finds the counter available never
  // divides by 0.
  counterAvailable = frequency != 0 ? 1 : 0;
}

std::uint64_t GetPerformanceCounterFrequency() { return counterFrequency; }
int IsPerformanceCounterAvailable() { return counterAvailable; }

int GetTimeMilliseconds() {
  EnsureWinApiTable();
  if (WinApiTable.timeGetTimeFunc == nullptr) return -1;
  // Dropping the top bit keeps the result from being negative, so -1 can only mean a missing
  // timer. The value starts again at 0 after 2^31 ms, about 24.8 days.
  return static_cast<int>(WinApiTable.timeGetTimeFunc() & 0x7FFFFFFFu);
}

// The unit depends on the source: counter ticks with a counter, milliseconds without one.
std::uint64_t ReadPerformanceCounter() {
  EnsureWinApiTable();
  if (counterAvailable && WinApiTable.QueryPerformanceCounterFunc != nullptr) {
    LARGE_INTEGER counter{};
    WinApiTable.QueryPerformanceCounterFunc(&counter);
    return static_cast<std::uint64_t>(counter.QuadPart);
  }
  if (WinApiTable.timeGetTimeFunc != nullptr) return WinApiTable.timeGetTimeFunc();
  return 0;
}

std::uint64_t GetTimeMicroseconds() {
  EnsureWinApiTable();
  if (counterAvailable && WinApiTable.QueryPerformanceCounterFunc != nullptr) {
    LARGE_INTEGER counter{};
    WinApiTable.QueryPerformanceCounterFunc(&counter);
    // At 10000000 ticks a second, 25000000 ticks become 2500000 microseconds. The product passes
    // 64 bits from about 1.8e13 ticks, hence the wide path.
    return MulDiv128(static_cast<std::uint64_t>(counter.QuadPart), 1000000, counterFrequency);
  }
  // All bits set marks a missing clock, as 0 could be a real reading.
  if (WinApiTable.timeGetTimeFunc == nullptr) return ~std::uint64_t{0};
  return std::uint64_t{WinApiTable.timeGetTimeFunc()} * 1000;
}

// Without a counter (frequency 0) the conversions are not used by the library; they answer 0
// instead of dividing by zero.
std::uint64_t CounterToMicroseconds(std::uint64_t ticks) {
  if (counterFrequency == 0) return 0;
  // Below 2^40 ticks the product stays under about 1.1e18 and fits 64 bits, so the plain division
  // is exact enough and cheaper.
  if (ticks < (std::uint64_t{1} << 40)) return ticks * 1000000 / counterFrequency;
  return MulDiv128(ticks, 1000000, counterFrequency);
}

std::uint64_t CounterToNanoseconds(std::uint64_t ticks) {
  if (counterFrequency == 0) return 0;
  // The limit is lower here because the factor is a thousand times larger: 2^32 x 10^9 is about
  // 4.3e18, which still fits.
  if (ticks < (std::uint64_t{1} << 32)) return ticks * 1000000000 / counterFrequency;
  return MulDiv128(ticks, 1000000000, counterFrequency);
}

std::uint64_t MillisecondsToCounter(std::uint64_t milliseconds) {
  std::uint32_t product[4];
  Mul64To128(milliseconds, counterFrequency, product);
  // With the upper half empty a 64-bit division will do: 500 ms at 10000000 Hz is 5000000000 /
  // 1000 = 5000000 ticks. Frequency 0 gives 0.
  if (product[2] == 0 && product[3] == 0) return Low64(product) / 1000;
  std::uint32_t quotient[2];
  Div128By64(product, 1000, quotient);
  return Low64(quotient);
}

namespace {

// Day of week and milliseconds are not part of a date record.
int SplitIntoDateRecord(const SYSTEMTIME& time, DateRecord* record) {
  record->Year = time.wYear;
  record->Mon = time.wMonth;
  record->Day = time.wDay;
  record->Hour = time.wHour;
  record->Min = time.wMinute;
  record->Sec = time.wSecond;
  return 0;
}

}  // namespace

int GetLocalDateTime(DateRecord* record) {
  EnsureWinApiTable();
  SYSTEMTIME now{};
  // If the function is missing, the zeroed time goes through and each field of the record becomes
  // 0.
  if (WinApiTable.GetLocalTimeFunc != nullptr) WinApiTable.GetLocalTimeFunc(&now);
  return SplitIntoDateRecord(now, record);
}

int FileTimeToDateRecord(const FILETIME* fileTime, DateRecord* record) {
  EnsureWinApiTable();
  FILETIME local{};
  SYSTEMTIME split{};
  if (fileTime == nullptr || record == nullptr) return -1;
  // File times are in UTC, so the shift to local time comes before the split into fields.
  if (WinApiTable.FileTimeToLocalFileTimeFunc) WinApiTable.FileTimeToLocalFileTimeFunc(fileTime, &local);
  if (WinApiTable.FileTimeToSystemTimeFunc) WinApiTable.FileTimeToSystemTimeFunc(&local, &split);
  return SplitIntoDateRecord(split, record);
}

}  // namespace ZeDod
