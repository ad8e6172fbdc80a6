/*
 * Counts open connections under one mutex. Admit raises both the total and the address's count and
 * returns a Ticket. When the Ticket is destroyed or overwritten, Release calls Give, which lowers
 * both counts again. A move takes the quota pointer and leaves the source empty, so each admitted
 * connection gives its count back once.
 */
#include "http/address_quota.h"

namespace plexon {

AddressQuota::Ticket::Ticket(Ticket&& other) noexcept
    : quota_(std::exchange(other.quota_, nullptr)), address_(std::move(other.address_)) {}

AddressQuota::Ticket& AddressQuota::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    Release();
    quota_ = std::exchange(other.quota_, nullptr);
    address_ = std::move(other.address_);
  }
  return *this;
}

AddressQuota::Ticket::~Ticket() {
  Release();
}

void AddressQuota::Ticket::Release() {
  // The pointer is cleared before Give runs, so a later Release, such as the destructor's after a
  // move-assignment, does nothing.
  if (quota_ != nullptr) std::exchange(quota_, nullptr)->Give(address_);
}

std::pair<AddressQuota::Verdict, AddressQuota::Ticket> AddressQuota::Admit(
    const std::string& address) {
  std::lock_guard lock(mutex_);
  // The total is checked first, so when both limits are reached the verdict is kTotalFull.
  if (open_ >= total_) return {Verdict::kTotalFull, Ticket()};
  // For an address not seen yet, operator[] inserts a count of zero, which the increment below
  // makes 1.
  std::size_t& mine = byAddress_[address];
  if (mine >= perAddress_) return {Verdict::kAddressFull, Ticket()};
  ++mine;
  ++open_;
  return {Verdict::kAdmitted, Ticket(this, address)};
}

std::size_t AddressQuota::Open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

std::size_t AddressQuota::OpenFrom(const std::string& address) const {
  std::lock_guard lock(mutex_);
  const auto found = byAddress_.find(address);
  return found == byAddress_.end() ? 0 : found->second;
}

void AddressQuota::Give(const std::string& address) {
  std::lock_guard lock(mutex_);
  --open_;
  const auto found = byAddress_.find(address);
  // The entry goes with the address's last connection, so the map holds only open addresses.
  if (found != byAddress_.end() && --found->second == 0) byAddress_.erase(found);
}

}  // namespace plexon
