#include "shared/bridge_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "config/settings.h"
#include "platform/dos_error.h"
#include "platform/testing/fake_platform.h"
#include "shared/record_bytes.h"
#include "shared/shared_testing.h"
#include "util/temp_dir_testing.h"

namespace nb {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr char kBridgePath[] = "/msg/NTRBIRC.DTA";

class BridgeFileTest : public ::testing::Test {
 protected:
  BridgeFileTest() {
    settings_.msgPath = "/msg/";
    host_.files().AddDirectory("/msg");
    reader_ = NewBridgeFile();
  }

  std::unique_ptr<BridgeFile> NewBridgeFile() {
    return std::make_unique<BridgeFile>(host_, settings_);
  }
  // A bridge holding the slot of `channel`, tagged Harbour.
  std::unique_ptr<BridgeFile> StartBridge(int channel, const std::string& irc = "#harbour") {
    auto bridge = NewBridgeFile();
    BridgeSlot slot = SlotFor(channel, irc);
    slot.pid = 4242;
    const BridgeFile::ClaimResult claimed = bridge->ClaimSlot(slot);
    EXPECT_EQ(claimed.claim, BridgeFile::Claim::kHeld) << claimed.why;
    return bridge;
  }
  static BridgeSlot SlotFor(int channel, const std::string& irc = "#x",
                            const std::string& tag = "Harbour") {
    BridgeSlot slot;
    slot.channel = static_cast<std::uint16_t>(channel);
    slot.tag = tag;
    slot.ircChannel = irc;
    return slot;
  }
  static RemotePerson Person(const std::string& name, const std::string& reach = "ann") {
    RemotePerson person;
    person.displayName = name;
    person.reach = reach;
    return person;
  }
  static void List(BridgeFile& bridge, int channel, std::vector<RemotePerson> people,
                   std::size_t expect_listed) {
    std::size_t listed = 0;
    ASSERT_EQ(bridge.ReplacePeople(SlotOfChannel(channel), people, &listed), dos::kOk);
    EXPECT_EQ(listed, expect_listed);
  }
  std::vector<std::string> NamesListedIn(int channel) {
    std::vector<std::string> names;
    for (const RemotePerson& person : reader_->LivePeople(channel)) {
      names.push_back(person.displayName);
    }
    return names;
  }
  void PutRecord(int record, const BridgeBytes& bytes) {
    std::string file = host_.files().FileBytes(kBridgePath);
    file.resize(std::max<std::size_t>(file.size(), kBridgeFileSize), '\0');
    file.replace(BridgeRecordOffset(record), kBridgeRecordSize,
                 std::string(bytes.begin(), bytes.end()));
    host_.files().SetFile(kBridgePath, file);
  }

  FakePlatform host_;
  Settings settings_;
  std::unique_ptr<BridgeFile> reader_;
};

TEST_F(BridgeFileTest, ReadersSeeTheLiveBridgesPeopleInTheirChannelOnly) {
  auto bridge = StartBridge(kMainChannel);
  List(*bridge, kMainChannel, {Person("Ann of Harbour"), Person("Bob of IRC", "bob")}, 2);
  EXPECT_THAT(NamesListedIn(kMainChannel), ElementsAre("Ann of Harbour", "Bob of IRC"));
  EXPECT_THAT(NamesListedIn(251), IsEmpty());
  EXPECT_THAT(NamesListedIn(7), IsEmpty());
  ASSERT_EQ(bridge->SetLinkUp(0, true), dos::kOk);

  const std::vector<LiveBridge> bridges = reader_->LiveBridges();
  ASSERT_EQ(bridges.size(), 1u);
  EXPECT_EQ(bridges[0].slot, 0);
  EXPECT_EQ(bridges[0].record.ircChannel, "#harbour");
  EXPECT_EQ(bridges[0].record.tag, "Harbour");
  EXPECT_TRUE(bridges[0].record.linkUp);
  EXPECT_EQ(bridges[0].record.relayed, 2);
  EXPECT_EQ(bridges[0].pid, 4242);
  EXPECT_EQ(bridges[0].record.machine, host_.MachineId());

  EXPECT_EQ(reader_->FindLivePerson(kMainChannel, "ann OF harbour")->reach, "ann");
  EXPECT_FALSE(reader_->FindLivePerson(251, "Ann of Harbour"));
  EXPECT_TRUE(reader_->AnyLiveNamed("BOB OF IRC"));
  EXPECT_FALSE(reader_->AnyLiveNamed("Bob"));
}

TEST_F(BridgeFileTest, ASecondBridgeForAChannelIsRefusedAsATwin) {
  auto first = StartBridge(252);
  auto twin = NewBridgeFile();
  const BridgeFile::ClaimResult refused = twin->ClaimSlot(SlotFor(252));
  EXPECT_EQ(refused.claim, BridgeFile::Claim::kTwin);
  EXPECT_THAT(refused.why, HasSubstr("252"));
  EXPECT_FALSE(twin->holds(2));
  // Its refusal changed nothing of the first bridge's slot.
  ASSERT_EQ(reader_->LiveBridges().size(), 1u);
  EXPECT_EQ(reader_->LiveBridges()[0].record.ircChannel, "#harbour");
  // Another channel is another slot; a node channel is none.
  EXPECT_EQ(twin->ClaimSlot(SlotFor(253)).claim, BridgeFile::Claim::kHeld);
  EXPECT_EQ(twin->ClaimSlot(SlotFor(12)).claim, BridgeFile::Claim::kFailed);
  // Once the first lets go, the slot can be had.
  ASSERT_EQ(first->ReleaseSlot(2), dos::kOk);
  EXPECT_EQ(twin->ClaimSlot(SlotFor(252)).claim, BridgeFile::Claim::kHeld);
}

TEST_F(BridgeFileTest, ABridgeWhoseLockIsGoneListsNobody) {
  auto bridge = StartBridge(kMainChannel);
  List(*bridge, kMainChannel, {Person("Ann of Harbour")}, 1);
  ASSERT_EQ(reader_->LivePeople(kMainChannel).size(), 1u);
  // Killed: the host drops its lock with its open file, and nothing is
  // cleared; its records stay as they were.
  const std::string left = host_.files().FileBytes(kBridgePath);
  bridge.reset();
  EXPECT_EQ(host_.files().FileBytes(kBridgePath), left);
  EXPECT_THAT(NamesListedIn(kMainChannel), IsEmpty());
  EXPECT_THAT(reader_->LiveBridges(), IsEmpty());
  EXPECT_FALSE(reader_->AnyLiveNamed("Ann of Harbour"));

  // The next bridge of the channel starts with nobody, and the records of
  // the dead one are free for it.
  auto next = StartBridge(kMainChannel);
  EXPECT_THAT(NamesListedIn(kMainChannel), IsEmpty());
  List(*next, kMainChannel, {Person("Cy of Harbour")}, 1);
  EXPECT_THAT(NamesListedIn(kMainChannel), ElementsAre("Cy of Harbour"));
}

TEST_F(BridgeFileTest, ALockOnAnotherMachineIsTrustedUnlessLocksAreShared) {
  auto bridge = StartBridge(kMainChannel);
  List(*bridge, kMainChannel, {Person("Ann of Harbour")}, 1);
  bridge.reset();
  // The same records as written by a bridge on another machine, whose lock
  // this one cannot see: they stand, as a node record of another machine.
  BridgeSlot slot = DecodeBridgeSlot(std::span<const std::uint8_t, kBridgeRecordSize>(
      reinterpret_cast<const std::uint8_t*>(host_.files().FileBytes(kBridgePath).data()),
      kBridgeRecordSize));
  slot.machine = host_.MachineId() + 1;
  PutRecord(0, EncodeBridgeSlot(slot));
  EXPECT_THAT(NamesListedIn(kMainChannel), ElementsAre("Ann of Harbour"));
  // With NETLOCKS every machine's locks are seen: nobody holds it.
  settings_.locksShared = true;
  reader_ = NewBridgeFile();
  EXPECT_THAT(NamesListedIn(kMainChannel), IsEmpty());
}

TEST_F(BridgeFileTest, ReplacingPeopleKeepsOtherBridgesAndStopsAtTheLimit) {
  auto main = StartBridge(kMainChannel);
  auto room = NewBridgeFile();
  ASSERT_EQ(room->ClaimSlot(SlotFor(251, "#quay", "Quay")).claim, BridgeFile::Claim::kHeld);
  std::vector<RemotePerson> crowd;
  for (int i = 0; i < kMostRemotePeople - 1; ++i) {
    crowd.push_back(Person("N" + std::to_string(i) + " of Quay"));
  }
  List(*room, 251, crowd, crowd.size());
  // One record is left for the main channel's two people.
  List(*main, kMainChannel, {Person("Ann of Harbour"), Person("Bob of Harbour")}, 1);
  EXPECT_THAT(NamesListedIn(kMainChannel), ElementsAre("Ann of Harbour"));
  EXPECT_EQ(reader_->LiveBridges()[0].record.relayed, 1);
  EXPECT_EQ(reader_->LivePeople(251).size(), crowd.size());
  // Fewer people free records; a list replaced leaves no one behind.
  List(*room, 251, {Person("Zed of Quay")}, 1);
  List(*main, kMainChannel, {Person("Bob of Harbour"), Person("Cy of Harbour")}, 2);
  EXPECT_THAT(NamesListedIn(kMainChannel), ElementsAre("Bob of Harbour", "Cy of Harbour"));
  EXPECT_THAT(NamesListedIn(251), ElementsAre("Zed of Quay"));
  // A released slot lists nobody, and its slot record is blank.
  ASSERT_EQ(room->ReleaseSlot(1), dos::kOk);
  EXPECT_THAT(NamesListedIn(251), IsEmpty());
  EXPECT_EQ(reader_->LiveBridges().size(), 1u);
}

TEST_F(BridgeFileTest, NamesAreCleanedAndCutBothWhenWrittenAndWhenRead) {
  auto bridge = StartBridge(kMainChannel);
  List(*bridge, kMainChannel, {Person("\x1b[2JAnn@0F@ of Harbour and more besides", "a\rb")}, 1);
  const std::vector<RemotePerson> people = reader_->LivePeople(kMainChannel);
  ASSERT_EQ(people.size(), 1u);
  EXPECT_EQ(people[0].displayName, "[2JAnn0F of Harbour and m");
  EXPECT_EQ(people[0].reach, "ab");
  // A record another program put there raw is cleaned on reading.
  BridgeBytes raw = EncodeRemotePerson(Person("x"));
  record::PutByte(raw, remote_person_field::kSlot, 0);
  const std::string hostile = "\x07@X@Eve\x1b";
  record::PutText(raw, remote_person_field::kDisplayName, kRemoteNameChars, hostile);
  PutRecord(kBridgeSlots + 5, raw);
  EXPECT_TRUE(reader_->AnyLiveNamed("XEve"));
}

TEST_F(BridgeFileTest, ReadersNeverWriteNorCreateTheFile) {
  EXPECT_THAT(reader_->LivePeople(kMainChannel), IsEmpty());
  EXPECT_THAT(reader_->LiveBridges(), IsEmpty());
  EXPECT_FALSE(host_.files().HasFile(kBridgePath));
  auto bridge = StartBridge(kMainChannel);
  List(*bridge, kMainChannel, {Person("Ann of Harbour")}, 1);
  host_.files().ClearAccesses();
  (void)reader_->LivePeople(kMainChannel);
  (void)reader_->LiveBridges();
  (void)reader_->AnyLiveNamed("Ann of Harbour");
  for (const FakeFileSystem::Access& access : host_.files().accesses()) {
    EXPECT_NE(access.kind, FakeFileSystem::Access::Kind::kWrite);
    EXPECT_NE(access.kind, FakeFileSystem::Access::Kind::kLock);
  }
}

// Whatever stands at the file's name, readers list only what whole, live
// records say, and never fail.
TEST_F(BridgeFileTest, ReadersOfABadFileListNothingThatIsNotThere) {
  auto bridge = StartBridge(kMainChannel);
  List(*bridge, kMainChannel, {Person("Ann of Harbour"), Person("Bob of Harbour")}, 2);
  const std::string whole = host_.files().FileBytes(kBridgePath);

  // Cut at every length: a person shows only with all of their record.
  for (std::size_t size = 0; size <= whole.size(); size += 7) {
    host_.files().SetFile(kBridgePath, whole.substr(0, size));
    reader_ = NewBridgeFile();
    const std::size_t expected = size >= PersonRecordOffset(2)   ? 2
                                 : size >= PersonRecordOffset(1) ? 1
                                                                 : 0;
    EXPECT_EQ(reader_->LivePeople(kMainChannel).size(), expected) << size;
    EXPECT_EQ(reader_->LiveBridges().size(), size >= kBridgeRecordSize ? 1u : 0u) << size;
  }
  // Over-large: the records past the file's end are never read.
  std::string large = whole + whole;
  host_.files().SetFile(kBridgePath, large);
  reader_ = NewBridgeFile();
  EXPECT_EQ(reader_->LivePeople(kMainChannel).size(), 2u);

  // Binary noise in every record (the slot still held): whatever it lists
  // is plain text within the fields.
  std::mt19937 noise(35);
  for (int round = 0; round < 20; ++round) {
    std::string bytes = whole;
    for (std::size_t i = kBridgeRecordSize; i < bytes.size(); ++i) {
      bytes[i] = static_cast<char>(noise() % 4 == 0 ? 1 : noise());
    }
    host_.files().SetFile(kBridgePath, bytes);
    for (const RemotePerson& person : reader_->LivePeople(kMainChannel)) {
      EXPECT_LE(person.displayName.size(), kRemoteNameChars);
      EXPECT_LE(person.reach.size(), kRemoteReachChars);
      for (const char ch : person.displayName + person.reach) {
        EXPECT_TRUE(IsPlainChar(static_cast<unsigned char>(ch)));
      }
    }
  }
}

TEST_F(BridgeFileTest, ADirectoryOrFifoInPlaceOfTheFileIsNoBridgeFile) {
  host_.files().AddDirectory(kBridgePath);
  EXPECT_THAT(reader_->LivePeople(kMainChannel), IsEmpty());
  auto bridge = NewBridgeFile();
  const BridgeFile::ClaimResult refused = bridge->ClaimSlot(SlotFor(0));
  EXPECT_EQ(refused.claim, BridgeFile::Claim::kFailed);
  EXPECT_THAT(refused.why, HasSubstr("not a file"));

  FakePlatform other;
  other.files().AddDirectory("/msg");
  other.files().SetSpecialFile(kBridgePath);
  BridgeFile reader(other, settings_);
  EXPECT_THAT(reader.LiveBridges(), IsEmpty());
  EXPECT_EQ(BridgeFile(other, settings_).ClaimSlot(SlotFor(0)).claim, BridgeFile::Claim::kFailed);
}

TEST_F(BridgeFileTest, ABridgeRefusesAFileTooShortToHoldItsRecords) {
  host_.files().SetFile(kBridgePath, std::string(100, '\0'));
  const BridgeFile::ClaimResult refused = NewBridgeFile()->ClaimSlot(SlotFor(0));
  EXPECT_EQ(refused.claim, BridgeFile::Claim::kFailed);
  EXPECT_THAT(refused.why, HasSubstr("holds 100 bytes"));
  EXPECT_EQ(host_.files().FileBytes(kBridgePath).size(), 100u);
}

// Real files on a machine with an id, as PosixPlatform's.
class RealMachine : public test::RealFilesPlatform {
 public:
  std::uint64_t MachineId() override { return 7; }
};

// Real locks: a bridge process killed with SIGKILL leaves nobody listed,
// and while it ran a second bridge was refused.
TEST(BridgeFileProcessTest, ABridgeKilledWithSigkillLeavesNobodyListed) {
  test::TempDir dir("nbbridge");
  Settings settings;
  settings.msgPath = dir.string() + "/";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RealMachine host;
    BridgeFile bridge(host, settings);
    BridgeSlot slot;
    slot.channel = kMainChannel;
    slot.tag = "Harbour";
    std::size_t listed = 0;
    RemotePerson ann;
    ann.displayName = "Ann of Harbour";
    const bool ok = bridge.ClaimSlot(slot).claim == BridgeFile::Claim::kHeld &&
                    bridge.ReplacePeople(0, std::span(&ann, 1), &listed) == dos::kOk;
    (void)!write(ready[1], ok ? "y" : "n", 1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  close(ready[0]);
  RealMachine host;
  BridgeFile reader(host, settings);
  EXPECT_EQ(answer, 'y');
  EXPECT_EQ(reader.LivePeople(kMainChannel).size(), 1u);
  BridgeSlot same;
  same.channel = kMainChannel;
  const BridgeFile::ClaimResult twin = BridgeFile(host, settings).ClaimSlot(same);
  EXPECT_EQ(twin.claim, BridgeFile::Claim::kTwin);
  EXPECT_EQ(twin.holder, child);
  ASSERT_EQ(reader.LiveBridges().size(), 1u);
  EXPECT_EQ(reader.LiveBridges()[0].pid, child);

  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(reader.LivePeople(kMainChannel).empty());
  EXPECT_TRUE(reader.LiveBridges().empty());
}

}  // namespace
}  // namespace nb
