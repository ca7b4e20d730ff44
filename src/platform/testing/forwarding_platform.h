// A host layer that passes every call on to another one. A test derives from
// it and overrides only the call it wants to change: fail one operation, or
// act as another process would at that moment. Files opened through it can
// be wrapped the same way (ForwardingFile and WrapFile).
//
//   class FailsSecondWrite : public ForwardingPlatform { ... WrapFile ... };
//   FailsSecondWrite host(fake);
//   Door door(host);
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace nb {

class ForwardingFile : public RandomFile {
 public:
  explicit ForwardingFile(std::unique_ptr<RandomFile> target) : target_(std::move(target)) {}

  int ReadAt(std::uint64_t offset, void* data, std::size_t n) override {
    return target_->ReadAt(offset, data, n);
  }
  int WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    return target_->WriteAt(offset, data, n);
  }
  int Size(std::uint64_t* size) override { return target_->Size(size); }
  int Lock(std::uint64_t offset, std::uint64_t length) override {
    return target_->Lock(offset, length);
  }
  int Unlock(std::uint64_t offset, std::uint64_t length) override {
    return target_->Unlock(offset, length);
  }
  int TryLock(std::uint64_t offset, std::uint64_t length) override {
    return target_->TryLock(offset, length);
  }
  int LockedElsewhere(std::uint64_t offset, std::uint64_t length, bool* locked) override {
    return target_->LockedElsewhere(offset, length, locked);
  }
  int LockHolders(std::vector<LockHolder>* holders) override {
    return target_->LockHolders(holders);
  }

 protected:
  std::unique_ptr<RandomFile> target_;
};

class ForwardingPlatform : public Platform, public Clock, public FileSystem {
 public:
  explicit ForwardingPlatform(Platform& target) : target_(target) {}

  // Platform.
  Clock& clock() override { return *this; }
  FileSystem& files() override { return *this; }
  Console& console() override { return target_.console(); }
  void OpenConsole(bool stdio) override { target_.OpenConsole(stdio); }
  std::string GetEnv(const std::string& name) override { return target_.GetEnv(name); }
  std::uint64_t MachineId() override { return target_.MachineId(); }
  void WatchDirectory(const std::string& name) override { target_.WatchDirectory(name); }
  void WatchFile(const std::string& name, bool watch) override { target_.WatchFile(name, watch); }
  std::uint64_t WriterClosesOf(const std::string& name) override {
    return target_.WriterClosesOf(name);
  }
  std::unique_ptr<Bells> OpenBells(const std::string& directory, std::string* why) override {
    return target_.OpenBells(directory, why);
  }
  std::string WaitNote() override { return target_.WaitNote(); }
  void ReleaseFreeMemory() override { target_.ReleaseFreeMemory(); }
  void HoldCallerInput(bool held) override { target_.HoldCallerInput(held); }
  void WaitForEvent(int ms) override { target_.WaitForEvent(ms); }
  bool HangupRequested() override { return target_.HangupRequested(); }
  std::string HangupCause() override { return target_.HangupCause(); }
  void DiagnosticLine(std::string_view text) override { target_.DiagnosticLine(text); }

  // Clock.
  DateTime Now() override { return target_.clock().Now(); }
  void PauseMs(int ms) override { target_.clock().PauseMs(ms); }

  // FileSystem.
  bool IsPresent(const std::string& name) override { return target_.files().IsPresent(name); }
  FileKind KindOf(const std::string& name) override { return target_.files().KindOf(name); }
  int OpenShared(const std::string& name, bool create, std::unique_ptr<RandomFile>* file,
                 FileMode mode = FileMode::kShared) override {
    const int code = target_.files().OpenShared(name, create, file, mode);
    if (*file) {
      *file = WrapFile(name, std::move(*file));
    }
    return code;
  }
  int ReadLines(const std::string& name, std::vector<std::string>* lines) override {
    return target_.files().ReadLines(name, lines);
  }
  int ReadAll(const std::string& name, std::string* bytes) override {
    return target_.files().ReadAll(name, bytes);
  }
  int OpenAppend(const std::string& name, std::unique_ptr<AppendFile>* file) override {
    return target_.files().OpenAppend(name, file);
  }
  std::string HostPath(const std::string& name) override { return target_.files().HostPath(name); }
  int CreateTemporary(const std::string& name, FileMode mode, std::string* temp_name,
                      std::unique_ptr<RandomFile>* file) override {
    const int code = target_.files().CreateTemporary(name, mode, temp_name, file);
    if (*file) {
      *file = WrapFile(*temp_name, std::move(*file));
    }
    return code;
  }
  int PublishTemporary(const std::string& temp_name, const std::string& name) override {
    return target_.files().PublishTemporary(temp_name, name);
  }
  void RemoveAbandonedTemporaries(const std::string& name) override {
    target_.files().RemoveAbandonedTemporaries(name);
  }
  int Remove(const std::string& name) override { return target_.files().Remove(name); }
  bool IsLink(const std::string& name) override { return target_.files().IsLink(name); }
  std::uint64_t NamesVersion() override { return target_.files().NamesVersion(); }

 protected:
  // Every random file opened through this platform passes through here.
  virtual std::unique_ptr<RandomFile> WrapFile(const std::string& /*name*/,
                                               std::unique_ptr<RandomFile> file) {
    return file;
  }

  Platform& target_;
};

}  // namespace nb
