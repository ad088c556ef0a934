#include "veltrano/posix_platform.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "encoding/uuid.h"
#include "heartbeat/heartbeat_interval.h"
#include "platform/platform.h"
#include "platform/posix/device/clock_and_random.h"
#include "platform/posix/device/standard_output.h"
#include "platform/posix/http/option_checks.h"
#include "platform/posix/storage/bundles.h"
#include "platform/posix/storage/user_defaults.h"
#include "platform/posix/threads/delayed_items.h"
#include "platform/posix/threads/run_loop.h"
#include "platform/posix/threads/work_queue.h"
#include "tests/support/directory.h"
#include "tracker/library.h"
#include "veltrano/veltrano.h"

namespace veltrano::internal {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Runs first: no other thread may read the environment meanwhile.
TEST(ClockTest, KnowsTheLocalTimeOfAnInstant) {
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  tzset();
  EXPECT_EQ(PosixClock().localTimeOffset({seconds(1'700'000'000)}), std::chrono::hours(-5));
  EXPECT_EQ(PosixClock().localTimeOffset({seconds(1'690'000'000)}), std::chrono::hours(-4));
}

// Whatever has the thread woken also has it run what was deferred before: even an item that is due
// before the one that the thread waits for.
TEST(WorkQueueTest, DeferredBlocksWaitUntilThereAreEnoughOrSomethingElseWakesTheThread) {
  WorkQueue& queue = *new PosixWorkQueue("test");  // never destroyed: its thread keeps running
  queue.setDeferrable([] { return 3; });
  std::atomic<int> ran{0};
  int submitted = 0;
  const auto item = std::make_shared<WorkItem>([&] { ++ran; });
  const auto defer = [&] {
    queue.asyncDeferred(std::make_unique<DelayedBlock>(item)), ++submitted;
  };
  const auto runAll = [&] {
    while (ran < submitted) std::this_thread::sleep_for(milliseconds(1));
  };
  queue.asyncAfter(std::chrono::hours(1), std::make_shared<WorkItem>([] {}));
  defer();  // starts the thread
  const std::function<void()> reasons[] = {
      defer, [&] { queue.async([] {}); }, [&] { queue.wakeUp(); },
      [&] { queue.asyncAfter(milliseconds(1), std::make_shared<WorkItem>([] {})); }};
  for (const auto& wake : reasons) {
    for (bool areWaiting = false; !areWaiting;) {  // until both have found the thread asleep
      queue.wakeUp();
      runAll();
      std::this_thread::sleep_for(milliseconds(5));
      defer();
      defer();
      std::this_thread::sleep_for(milliseconds(5));
      areWaiting = submitted - ran == 2;
    }
    wake();
    runAll();
  }
}

TEST(WorkQueueTest, BlocksThatGoOnForEverDoNotHoldUpDelayedItems) {
  WorkQueue& queue = *new PosixWorkQueue("test");
  bool isDue = false;  // only used on the queue's thread
  std::promise<void> stopped;
  std::function<void()> goOn = [&] {
    if (isDue) return stopped.set_value();
    queue.async([&] { goOn(); });
  };
  queue.asyncAfter(milliseconds(5), std::make_shared<WorkItem>([&] { isDue = true; }));
  queue.async([&] { goOn(); });
  ASSERT_EQ(stopped.get_future().wait_for(seconds(30)), std::future_status::ready);
}

TEST(WorkQueueTest, RunsAndDestroysBlocksOnAThreadOfItsOwn) {
  WorkQueue& queue = *new PosixWorkQueue("test");
  sigset_t blocked;
  std::thread::id ranOn, destroyedOn;
  const auto noteEnd = [&](void*) { destroyedOn = std::this_thread::get_id(); };
  queue.async([&, witness = std::shared_ptr<void>(nullptr, noteEnd)] {
    pthread_sigmask(SIG_SETMASK, nullptr, &blocked);
    ranOn = std::this_thread::get_id();
    throw std::runtime_error("to be dropped");
  });
  std::promise<void> drained;
  queue.async([&] { drained.set_value(); });
  ASSERT_EQ(drained.get_future().wait_for(seconds(30)), std::future_status::ready);
  EXPECT_TRUE(sigismember(&blocked, SIGTERM) && sigismember(&blocked, SIGPROF));
  EXPECT_FALSE(sigismember(&blocked, SIGSEGV) || sigismember(&blocked, SIGABRT));
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_EQ(ranOn, destroyedOn);
}

TEST(DelayedItemsTest, KeepTheirOrderAndCancelledOnesDoNotPileUp) {
  DelayedItems items;
  const DelayedItems::Clock::time_point due;
  std::size_t givenBack = 0;
  std::vector<int> ran;
  for (int i = 0; i < 1000; ++i) {
    auto item = std::make_shared<WorkItem>([&ran, i] { ran.push_back(i); });
    if (i % 100 != 50) item->cancel();
    givenBack += items.add(due, std::make_unique<DelayedBlock>(std::move(item))).size();
    ASSERT_LE(items.size(), 40u);
  }
  while (items.takeCancelled() != nullptr) ++givenBack;
  for (auto item = items.takeDue(due); item != nullptr; item = items.takeDue(due), ++givenBack)
    item->run();
  EXPECT_EQ(ran, (std::vector<int>{50, 150, 250, 350, 450, 550, 650, 750, 850, 950}));
  EXPECT_EQ(givenBack, 1000u);
  EXPECT_EQ(items.size(), 0u);
}

TEST(RunLoopTest, RunsInOrderByItselfOrDrivenByAHostsOwnLoop) {
  RunLoop& loop = RunLoop::current();
  std::vector<int> order;
  const auto note = [&](int number) { return [&order, number] { order.push_back(number); }; };
  std::thread([&] {
    loop.run();  // returns at once on another thread
    for (int i = 0; i < 2; ++i) loop.perform(note(i));
    loop.perform([] { throw std::runtime_error("to be dropped"); });
    loop.perform([&] { loop.stop(); });
    loop.perform([&] { loop.perform(note(2)); });
  }).join();
  EXPECT_TRUE(order.empty());
  loop.run();
  EXPECT_EQ(order.size(), 2u);

  pollfd ready{loop.fileDescriptor(), POLLIN, 0};
  for (const std::size_t done : {2, 3}) {  // what a pass adds is for the next one
    ASSERT_EQ(poll(&ready, 1, 30000), 1);
    loop.runDue();
    EXPECT_EQ(order.size(), done);
  }
  PosixTimers timers;
  timers.schedule(milliseconds(10), milliseconds(5), note(3));
  timers.schedule(Duration::max(), Duration(0), note(9));
  while (order.size() < 4) {
    ASSERT_EQ(poll(&ready, 1, 30000), 1);
    loop.runDue();
  }
  std::thread([&] { loop.perform(note(4)); }).join();
  ASSERT_EQ(poll(&ready, 1, 30000), 1);
  loop.runDue();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(poll(&ready, 1, 0), 0);
}

TEST(RunLoopTest, ATimerThatSchedulesItselfRunsOncePerTolerance) {
  const auto start = std::chrono::steady_clock::now();
  int runs = 0;
  std::function<void()> again = [&] {
    if (++runs == 10) return RunLoop::current().stop();
    PosixTimers().schedule(Duration(0), milliseconds(10), again);
  };
  again();
  RunLoop::current().run();
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(90));
}

TEST(RunLoopTest, ATimerThatFindsNoMemoryRunsAgain) {
  int runs = 0;
  const auto timer = PosixTimers().schedule(Duration(0), Duration(0), [&] {
    if (++runs == 1) throw std::bad_alloc();
    RunLoop::current().stop();
  });
  RunLoop::current().run();
  EXPECT_EQ(runs, 2);
}

TEST(RunLoopTest, WakesForTheFirstOfTimersThatOverlap) {
  std::thread([] {
    RunLoop& loop = RunLoop::current();
    for (milliseconds delay(10); delay < minutes(10); delay += delay / 2)
      PosixTimers().schedule(delay, delay, [&] { loop.stop(); });
    EXPECT_TRUE(loop.runUntil(std::chrono::steady_clock::now() + seconds(30)));
  }).join();
}

TEST(RunLoopTest, AThreadThatEndsTakesItsTimersAlong) {
  auto held = std::make_shared<int>();
  std::shared_ptr<Timer> timer;
  std::thread([&] { timer = PosixTimers().schedule(seconds(0), seconds(0), [held] {}); }).join();
  EXPECT_EQ(held.use_count(), 1);
  timer->invalidate();
}

TEST(UserDefaultsTest, SurviveInATextFile) {
  const Directory directory;
  const auto path = directory.write("settings", "m 1e300\nn -90\n");
  {
    PosixUserDefaults defaults(path);
    EXPECT_EQ(defaults.doubleForKey("n"), -90);
    EXPECT_EQ(defaults.doubleForKey("s"), 0);
    defaults.setDouble(0.1 + 0.2, "n");
  }
  EXPECT_EQ(contentsOf(path), "m 1e+300\nn 0.30000000000000004\n");
  EXPECT_EQ(PosixUserDefaults(path).doubleForKey("n"), 0.1 + 0.2);
  // No temporary file is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()), {}), 1);
}

TEST(UserDefaultsTest, ConcurrentWritersLeaveTheLastValue) {
  const Directory directory;
  PosixUserDefaults defaults(directory / "settings");
  std::vector<std::jthread> writers;
  for (const char* key : {"a", "b", "c", "d"})
    writers.emplace_back([&, key] {
      for (int i = 1; i <= 20; ++i) defaults.setDouble(i, key);
    });
  writers.clear();
  PosixUserDefaults read(directory / "settings");
  for (const char* key : {"a", "b", "c", "d"}) EXPECT_EQ(read.doubleForKey(key), 20) << key;
}

TEST(UserDefaultsTest, ADamagedFileIsSetAsideWhenItIsReplaced) {
  const Directory directory;
  for (const std::string text : {"n 9", "n 9\n\n", "n\n", " 9\n", "n 9x\n", "<plist/>\n"}) {
    const auto path = directory.write("settings", text);
    PosixUserDefaults defaults(path);
    EXPECT_EQ(defaults.doubleForKey("n"), 0) << text;
    EXPECT_EQ(contentsOf(path), text) << "read";
    defaults.setDouble(7, "n");
    EXPECT_EQ(contentsOf(path + ".damaged"), text) << "replaced";
    EXPECT_EQ(PosixUserDefaults(path).doubleForKey("n"), 7) << text;
  }
}

TEST(UserDefaultsTest, AValueThatCouldNotBeWrittenIsWrittenLater) {
  const Directory directory;
  const std::string path = directory / "later/settings";
  PosixUserDefaults defaults(path);
  setHeartbeatInterval(defaults, 90);
  EXPECT_EQ(heartbeatInterval(defaults), 90);
  fs::create_directory(directory / "later");
  EXPECT_EQ(heartbeatInterval(PosixUserDefaults(path)), 20);
  setHeartbeatInterval(defaults, 90);  // the next answer repeats it
  EXPECT_EQ(heartbeatInterval(PosixUserDefaults(path)), 90);

  // What cannot be read is set aside, too.
  fs::remove(path);
  fs::create_directory(path);
  setHeartbeatInterval(defaults, 45);
  EXPECT_EQ(heartbeatInterval(defaults), 45);
  EXPECT_FALSE(defaults.isStored(45, kHeartbeatIntervalKey));
  EXPECT_EQ(std::distance(fs::directory_iterator(directory / "later"), {}), 1);
  PosixUserDefaults later(path);
  setHeartbeatInterval(later, 45);
  EXPECT_EQ(heartbeatInterval(PosixUserDefaults(path)), 45);
  EXPECT_TRUE(fs::is_directory(path + ".damaged"));

  // Nor does half a file replace a whole one.
  const std::string whole = contentsOf(path);
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  const rlimit fourBytes{4, before.rlim_max};
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &fourBytes);
  setHeartbeatInterval(later, 90);
  setrlimit(RLIMIT_FSIZE, &before);
  EXPECT_EQ(contentsOf(path), whole);

  PosixUserDefaults inMemory("");
  setHeartbeatInterval(inMemory, 90);
  EXPECT_EQ(heartbeatInterval(inMemory), 90);
}

TEST(BundlesTest, InfoDictionariesAreFound) {
  const Directory directory;
  const std::string list = "<plist version=\"1.0\"><dict><key>a</key><true/></dict></plist>";
  const PosixBundles bundles(std::nullopt);
  const auto isRead = [&](std::size_t size) {
    directory.write("App/Info.plist", list + std::string(size - list.size(), ' '));
    return bundles.bundleAtPath(directory / "App")->infoDictionary.has_value();
  };
  EXPECT_TRUE(isRead(4 << 20));
  EXPECT_FALSE(isRead((4 << 20) + 1));

  // This program contains the library.
  const Bundle library = bundles.libraryBundle();
  ASSERT_TRUE(library.resourceDirectory && library.infoDictionary);
  EXPECT_FALSE(bundles.bundleAtPath(*library.resourceDirectory + "/Veltrano.bundle"));
  EXPECT_EQ(library.infoDictionary->begin()->key, "CFBundleShortVersionString");
}

TEST(StandardOutputTest, ABrokenPipeRaisesNoSignal) {
  const auto write = [] {
    int ends[2];
    char line[16] = {};
    sigset_t signals, pending;
    if (pipe(ends) != 0 || dup2(ends[1], STDOUT_FILENO) < 0) _exit(1);
    signal(SIGPIPE, SIG_DFL);
    PosixStandardOutput output(nullptr);
    output.writeLine("heard");
    if (read(ends[0], line, sizeof line) != 6 || line != std::string("heard\n")) _exit(2);
    close(ends[0]);
    output.writeLine("lost");
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) != 0) _exit(3);
    // The host's own signal stays pending.
    sigemptyset(&signals);
    sigaddset(&signals, SIGPIPE);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    raise(SIGPIPE);
    output.writeLine("lost");
    sigpending(&pending);
    _exit(sigismember(&pending, SIGPIPE) == 1 ? 0 : 4);
  };
  EXPECT_EXIT(write(), testing::ExitedWithCode(0), "");
}

TEST(OptionsTest, AreChecked) {
  for (const char* good : {"example.com", "10.0.0.1:8443", "a-b.c_d.example:1", "[::1]:65535"})
    EXPECT_TRUE(isCollectionHost(good)) << good;
  for (const char* bad : {"", "https://example.com", "example.com/",
                          "example.com:", "example.com:65536", "example.com:80x", "::1", "[::1",
                          "[example.com]", "user@example.com", ".example.com", "a\nb", "a?b"})
    EXPECT_FALSE(isCollectionHost(bad)) << bad;
  for (const char* good : {"http://proxy:3128", "http://[::1]:1", "http://user:secret@proxy:1"})
    EXPECT_TRUE(isProxy(good)) << good;
  for (const char* bad : {"proxy:3128", "http://proxy", "http://[::1]", "https://proxy:1",
                          "http://proxy:1/", "http://:1"})
    EXPECT_FALSE(isProxy(bad)) << bad;
  const std::string pin = "sha256//uU0nuZNNPgilLlLX2n2r+sSE7+N6U4DukIj3rOLvzek=";
  EXPECT_TRUE(isPublicKeyPin(pin) && isPublicKeyPin(pin + ";" + pin));
  for (const auto& bad : {std::string(), "/etc/" + pin, pin + ";", pin + "=", pin.substr(0, 51),
                          "sha256//" + std::string(43, '?') + "=", pin.substr(0, 50) + "l="})
    EXPECT_FALSE(isPublicKeyPin(bad)) << bad;
  EXPECT_EQ(canonicalUUID("6d92078a-8246-4ba4-ae5b-76104861e7df"),
            "6D92078A-8246-4BA4-AE5B-76104861E7DF");
  for (const char* bad :
       {"6d92078a-8246-4ba4-ae5b-76104861e7dg", "6d92078a-8246-4ba4-ae5b-76104861e7df0"})
    EXPECT_FALSE(canonicalUUID(bad)) << bad;
}

// Before the case that installs a platform, which is for good.
TEST(PosixPlatformTest, RefusesUnusableOptions) {
  const Directory directory;
  const std::string noCertificate = directory.write("empty.pem", "-----BEGIN PRIVATE KEY-----");
  // A sequence as in a certificate, of empty parts.
  const std::string hollow = directory.write(
      "hollow.pem", "-----BEGIN CERTIFICATE-----\nMAcwADAAAwEA\n-----END CERTIFICATE-----\n");
  const std::pair<std::function<void(PosixOptions&)>, std::string> unusable[] = {
      {[](auto& o) { o.collectionHost = "https://example.com"; }, "https://example.com"},
      {[](auto& o) { o.proxy = "proxy"; }, "http://host:port"},
      {[](auto& o) { o.pinnedPublicKey = "sha256//"; }, "SHA-256"},
      {[](auto& o) { o.deviceOrientation = 7; }, "0 to 6"},
      {[](auto& o) { o.interfaceOrientation = 5; }, "0 to 4"},
      {[](auto& o) { o.screenWidth = HUGE_VAL; }, "finite"},
      {[](auto& o) { o.screenHeight = HUGE_VAL; }, "finite"},
      {[&](auto& o) { o.userDefaultsFile = directory / "none/settings"; }, "none\" does not exist"},
      {[&](auto& o) { o.userDefaultsFile = directory / ""; }, "or is not a regular file"},
      {[&](auto& o) { o.userDefaultsFile = directory / std::string(248, 'd'); }, "is too long"},
      {[&](auto& o) { o.infoPropertyListFile = noCertificate; }, "empty.pem\" cannot be read"},
      {[&](auto& o) { o.infoPropertyListFile = directory.write("binary.plist", "bplist00"); },
       "binary.plist\" is in the binary form; convert it to XML first."},
      {[&](auto& o) { o.certificateAuthorities = noCertificate; }, "holds no certificate"},
      {[&](auto& o) { o.certificateAuthorities = hollow; }, "holds no certificate"},
      {[&](auto& o) { o.certificateAuthorities = directory / "none"; }, "none\" cannot be read"},
  };
  PosixOptions options;
  options.collectionHost = "example.com";
  Veltrano::shared();
  EXPECT_NE(PosixPlatform::install(options).error.find("in use"), std::string::npos);
  const std::unique_ptr<Library> used(Library::exchangeCurrent(nullptr));
  for (const auto& [spoil, complaint] : unusable) {
    PosixOptions bad = options;
    spoil(bad);
    EXPECT_NE(PosixPlatform::install(bad).error.find(complaint), std::string::npos) << complaint;
  }
#ifndef VELTRANO_SANITIZED  // the sanitizer looks at an exception's category through a pipe
  // Without a descriptor, the file is not blamed.
  options.certificateAuthorities = noCertificate;
  rlimit limit = {};
  getrlimit(RLIMIT_NOFILE, &limit);
  const rlimit none = {0, limit.rlim_max};
  setrlimit(RLIMIT_NOFILE, &none);
  const std::string error = PosixPlatform::install(options).error;
  setrlimit(RLIMIT_NOFILE, &limit);
  EXPECT_EQ(error, "The platform could not be set up: Too many open files.");
#endif
}

TEST(PosixPlatformTest, TellsTheLibraryWhatTheHostTellsIt) {
  const Directory directory;
  PosixOptions options;
  options.collectionHost = "example.com";
  options.proxy = "http://127.0.0.1:1";
  options.applicationState = PosixOptions::ApplicationState::background;
  fs::current_path(directory / "");
  fs::create_symlink("linked", "settings");
  options.userDefaultsFile = "settings";
  options.withheldProperties = {"b", "a"};
  options.logSink = [](std::string_view) { throw std::runtime_error("to be dropped"); };
  options.sessionToken = []() -> std::optional<std::string> {
    throw std::runtime_error("to be dropped");
  };
  const auto installation = PosixPlatform::install(options);
  ASSERT_TRUE(installation) << installation.error;
  EXPECT_NE(PosixPlatform::install(options).error.find("installed already"), std::string::npos);
  const Platform& services = Library::current().client().platform;
  EXPECT_EQ(services.withheldProperties, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(services.sessionTokenProvider->sessionToken(), std::nullopt);
  services.standardOutput->writeLine("line");
  fs::current_path("/");
  services.userDefaults->setDouble(1, "n");
  EXPECT_EQ(PosixUserDefaults(directory / "linked").doubleForKey("n"), 1);
  EXPECT_TRUE(fs::is_symlink(directory / "settings"));

  // Each observer sees the new state, on the main thread, whichever thread reported it.
  std::vector<std::string> seen;
  for (const auto name : {kApplicationDidBecomeActive, kApplicationDidEnterBackground,
                          kApplicationWillEnterForeground, kDeviceOrientationDidChange,
                          kApplicationDidChangeStatusBarOrientation})
    services.notificationCenter->addObserver(name, [&, name, main = std::this_thread::get_id()] {
      EXPECT_EQ(std::this_thread::get_id(), main);
      seen.push_back(std::string(name.substr(0, name.find("Notification"))) + " " +
                     std::to_string(static_cast<int>(services.application->state())) + " " +
                     std::to_string(services.application->interfaceOrientation()) + " " +
                     std::to_string(services.device->orientation()));
    });
  PosixPlatform& host = *installation.platform;
  host.setCarrierName("carrier");
  EXPECT_TRUE(services.momentaryFacts->hasCarrierName);
  host.setScreenSize(390, 844);
  host.setScreenSize(std::nan(""), 844);
  EXPECT_EQ(services.device->mainScreenSize().width, 390);
  host.applicationWillEnterForeground();
  host.applicationDidBecomeActive();
  EXPECT_EQ(seen.size(), 2u);
  std::thread([&] {
    host.setInterfaceOrientation(3);
    host.setDeviceOrientation(4);
    host.applicationWillResignActive();
    host.applicationDidEnterBackground();
    host.mainRunLoop().perform([&] { host.mainRunLoop().stop(); });
  }).join();
  EXPECT_EQ(seen.size(), 2u);
  // A report on the main thread does not overtake them.
  host.applicationWillEnterForeground();
  EXPECT_EQ(seen.size(), 6u);
  host.mainRunLoop().run();
  EXPECT_EQ(
      seen,
      (std::vector<std::string>{
          "UIApplicationWillEnterForeground 1 0 0", "UIApplicationDidBecomeActive 0 0 0",
          "UIApplicationDidChangeStatusBarOrientation 0 3 0", "UIDeviceOrientationDidChange 0 3 4",
          "UIApplicationDidEnterBackground 2 3 4", "UIApplicationWillEnterForeground 1 3 4"}));
}

}  // namespace
}  // namespace veltrano::internal
