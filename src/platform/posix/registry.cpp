// The configuration store on POSIX: one SQLite database per root. Keys form a tree in one table
// and values sit in another; each keeps its name as given beside the name upper-cased per UTF-16
// unit, which is what lookups, uniqueness and ordering use, so that names compare
// case-insensitively without a locale or a collation the sqlite3 shell would not know.
#include "platform/registry.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "base/no_destructor.h"
#include "base/text.h"
#include "platform/file.h"
#include "platform/posix/store_paths.h"
#include "platform/registry_testing.h"
#include "platform/services.h"

namespace korvex::platform {

namespace {

// Further registry codes this backend can answer with.
constexpr int32_t kRegInvalidHandle = 6;  // an operation on a key that is not open
constexpr int32_t kRegOutOfMemory = 14;
constexpr int32_t kRegIoFailed = 1016;  // the store could not be read or written

constexpr int64_t kRootId = 1;
constexpr int kSchemaVersion = 1;  // PRAGMA user_version of a store with our tables

constexpr const char* kSchema =
    "CREATE TABLE keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"  // never reused, so an open key notices its deletion
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " name_upper BLOB NOT NULL,"
    " UNIQUE(parent, name_upper));"
    "CREATE TABLE vals("
    " key INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " name_upper BLOB NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " PRIMARY KEY(key, name_upper)) WITHOUT ROWID;"
    "INSERT INTO keys(id, parent, name, name_upper) VALUES(1, 0, '', x'');"
    "PRAGMA user_version = 1;";

// A value as read: the read's status, and for a value found its type and bytes.
struct ReadValue {
  int32_t status = 0;
  uint32_t type = 0;
  std::string data;
};

// Answers of earlier reads, kept while the database is unchanged, so that the settings read for
// every usage-log line cost a lookup rather than a walk down the key tree. Another connection's
// commit changes the database's change counter, which every read checks first; this
// connection's own writes drop the answers.
struct ReadCache {
  static constexpr std::size_t kMaxAnswers = 4096;    // past this, start afresh
  int64_t version = -1;                               // the change counter they hold for
  std::unordered_map<std::string, int64_t> keyIds;    // key path -> id, 0 when missing
  std::unordered_map<std::string, ReadValue> values;  // key id and value name -> value

  bool Full() const { return keyIds.size() + values.size() >= kMaxAnswers; }
  void Drop() {
    version = -1;
    keyIds.clear();
    values.clear();
  }
};

// A connection with the statements prepared on it. Preparing costs far more than running these
// short statements, so each is prepared once per connection and reset after every use.
struct Connection {
  struct Prepared {
    const char* sql = nullptr;  // a string literal: its address identifies the statement
    sqlite3_stmt* statement = nullptr;
    bool inUse = false;
  };
  sqlite3* db = nullptr;
  // Room for every statement of this file; should one more ever be needed, it is prepared for
  // each use.
  std::array<Prepared, 24> statements;
  ReadCache cache;
};

// Moves whenever what a read of either root could answer may have changed: a connection made or
// dropped, another connection's commit noticed, this process's own write. StoreChangeToken()
// hands it out; it is only ever advanced under a root's lock, after the change it stands for.
std::atomic<uint64_t> g_changes{0};

void NoteChange() {
  g_changes.fetch_add(1, std::memory_order_acq_rel);
}

// One cached connection per root, used under its mutex by every thread of the process.
struct Store {
  std::mutex lock;
  Connection connection;
  pid_t owner = 0;  // a forked child must not touch its parent's connection
  std::string path;
  dev_t device = 0;  // the file the connection has open, to notice a replaced or removed store
  ino_t inode = 0;
  std::chrono::steady_clock::time_point busyDeadline;  // of the operation under way
};

// Made on first use and never destroyed, so that neither the library's load-time reads nor a late
// read at exit depend on the order of static construction or destruction.
Store& StoreOf(RegistryRoot root) {
  static NoDestructor<std::array<Store, 2>> stores;
  return (*stores)[root == RegistryRoot::LocalMachine ? 1 : 0];
}

// Waits for another connection's lock in short steps, up to the deadline of the store's
// operation (its start plus the busy timeout). SQLite's own timeout sleeps up to 100 ms between
// tries, which lets a process writing in a loop take the lock back every time and starve the
// others until they give up.
int WaitWhileBusy(void* context, int) {
  const auto& deadline = *static_cast<std::chrono::steady_clock::time_point*>(context);
  if (std::chrono::steady_clock::now() >= deadline) return 0;
  ::usleep(500);
  return 1;
}

// Starts the store's busy timeout for one operation.
void StartBusyTimeout(Store& store) {
  store.busyDeadline = std::chrono::steady_clock::now() + CurrentServices().storeLockWait;
}

void Disconnect(Store& store) {
  Connection& connection = store.connection;
  // SQLite forbids using a connection across fork, closing included; the child leaves it be.
  if (connection.db && store.owner == ::getpid()) {
    for (const Connection::Prepared& prepared : connection.statements)
      sqlite3_finalize(prepared.statement);
    sqlite3_close_v2(connection.db);
  }
  if (connection.db) NoteChange();
  connection = {};
}

// Creates the directories above the file; false with errno set when one cannot be made.
bool MakeParents(const std::string& file, mode_t mode) {
  for (std::size_t slash = file.find('/', 1); slash != std::string::npos;
       slash = file.find('/', slash + 1)) {
    if (::mkdir(file.substr(0, slash).c_str(), mode) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::string ErrnoText(int error) {
  return std::error_code(error, std::generic_category()).message();
}

using Diagnostic = StoreProblem;

// The problem of the thread's last operation, kept for its caller to take and log.
thread_local StoreProblem t_problem;

void Keep(Diagnostic&& d) {
  if (d.kind != Diagnostic::Kind::None || t_problem.kind != Diagnostic::Kind::None) {
    t_problem = std::move(d);
  }
}

// An SQLite failure; the operation ends and answers with the matching registry code.
struct StoreError {
  int rc;
  std::string message;
};

[[noreturn]] void Throw(sqlite3* db, int rc) {
  throw StoreError{rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
}

int32_t Classify(const StoreError& e, const std::string& path, Diagnostic& diag) {
  diag.path = path;
  diag.detail = e.message;
  switch (e.rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      diag.kind = Diagnostic::Kind::Locked;
      diag.timeoutMs = static_cast<int32_t>(CurrentServices().storeLockWait.count());
      return kRegLockViolation;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
      diag.kind = Diagnostic::Kind::Damaged;
      return kRegBadDatabase;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      diag.kind = Diagnostic::Kind::Denied;
      return kRegAccessDenied;
    case SQLITE_NOMEM:
      diag.kind = Diagnostic::Kind::Failed;
      return kRegOutOfMemory;
    case SQLITE_TOOBIG:
      diag.kind = Diagnostic::Kind::Failed;
      return kRegInvalidParameter;
    default:
      diag.kind = Diagnostic::Kind::Failed;
      return kRegIoFailed;
  }
}

// One use of a prepared statement of the connection; `sql` must be a string literal.
class Statement {
 public:
  Statement(Connection& connection, const char* sql) : connection_(connection) {
    Connection::Prepared* unused = nullptr;
    for (Connection::Prepared& prepared : connection.statements) {
      if (prepared.sql == sql && !prepared.inUse) {
        prepared.inUse = true;
        slot_ = &prepared;
        stmt_ = prepared.statement;
        return;
      }
      if (!prepared.sql && !unused) unused = &prepared;
    }
    Check(sqlite3_prepare_v3(connection.db, sql, -1, unused ? SQLITE_PREPARE_PERSISTENT : 0, &stmt_,
                             nullptr));
    if (unused) {
      *unused = {sql, stmt_, true};
      slot_ = unused;
    }
  }
  ~Statement() {
    if (!slot_) {
      sqlite3_finalize(stmt_);
      return;
    }
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    slot_->inUse = false;
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Int(int index, int64_t value) {
    Check(sqlite3_bind_int64(stmt_, index, value));
    return *this;
  }
  Statement& Text(int index, const std::string& value) {
    Check(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                              SQLITE_UTF8));
    return *this;
  }
  // Never binds NULL: an empty blob stays an empty blob.
  Statement& Blob(int index, const void* data, uint64_t size) {
    static const char kNothing = 0;
    Check(sqlite3_bind_blob64(stmt_, index, size ? data : &kNothing, size, SQLITE_TRANSIENT));
    return *this;
  }
  Statement& Blob(int index, const std::string& value) {
    return Blob(index, value.data(), value.size());
  }

  // True while there is a row.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) Throw(connection_.db, rc);
    return false;
  }

  int64_t ColumnInt(int column) { return sqlite3_column_int64(stmt_, column); }
  std::u16string ColumnText(int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return Utf8ToUtf16(std::string_view(
        text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))));
  }
  const void* ColumnBlob(int column) { return sqlite3_column_blob(stmt_, column); }
  uint32_t ColumnBytes(int column) {
    return static_cast<uint32_t>(sqlite3_column_bytes(stmt_, column));
  }

 private:
  void Check(int rc) {
    if (rc != SQLITE_OK) Throw(connection_.db, rc);
  }

  Connection& connection_;
  Connection::Prepared* slot_ = nullptr;  // null for a statement prepared for this use only
  sqlite3_stmt* stmt_ = nullptr;
};

void Execute(sqlite3* db, const char* sql) {
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Throw(db, rc);
}

// A transaction that rolls back unless committed.
class Transaction {
 public:
  Transaction(Connection& connection, bool write) : connection_(connection) {
    // IMMEDIATE takes the write lock up front (waiting through the busy timeout), so that two
    // writers never both read and then both try to upgrade.
    Statement(connection, write ? "BEGIN IMMEDIATE" : "BEGIN").Step();
  }
  ~Transaction() {
    if (!sqlite3_get_autocommit(connection_.db)) {
      try {
        Statement(connection_, "ROLLBACK").Step();
      } catch (const StoreError&) {
        // Nothing more can be done; the next transaction fails or starts afresh.
      }
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void Commit() { Statement(connection_, "COMMIT").Step(); }

 private:
  Connection& connection_;
};

// The form names are compared in: upper-cased per UTF-16 unit, stored big-endian so that the
// database's byte-wise blob order is the order of the units.
std::string UpperKey(std::u16string_view name) {
  std::string key;
  key.reserve(name.size() * 2);
  for (const char16_t unit : name) {
    const char16_t upper = ToUpper(unit);
    key.push_back(static_cast<char>(upper >> 8));
    key.push_back(static_cast<char>(upper & 0xff));
  }
  return key;
}

// Splits a key path into its components. A single trailing backslash is allowed, as the registry
// allows it; other empty components and over-long paths make the path malformed.
bool SplitPath(const char16_t* path, std::vector<std::u16string_view>& parts) {
  const std::size_t length = WideLength(path);
  if (length > kMaxKeyPath) return false;
  std::u16string_view rest(path ? path : u"", length);
  if (rest.empty()) return true;
  if (rest.back() == u'\\') rest.remove_suffix(1);
  while (true) {
    const std::size_t slash = rest.find(u'\\');
    const std::u16string_view part = rest.substr(0, slash);
    if (part.empty()) return false;
    parts.push_back(part);
    if (slash == std::u16string_view::npos) return true;
    rest.remove_prefix(slash + 1);
  }
}

// How an operation uses the store: reading never creates it; modifying needs it writable but
// does not create it; creating makes the directory and the file when they are missing.
enum class Mode { Read, Modify, Create };

// Connects the store's cached connection to the root's current database. Leaves its db null
// when the database does not exist and the mode does not create it.
int32_t Connect(Store& store, RegistryRoot root, Mode mode, Diagnostic& diag) {
  const std::string path = StoreDatabasePath(root);
  struct stat info {};
  const bool exists = !path.empty() && ::stat(path.c_str(), &info) == 0;
  const int statError = errno;
  if (store.connection.db) {
    if (store.owner == ::getpid() && exists && path == store.path && info.st_dev == store.device &&
        info.st_ino == store.inode) {
      return kRegOk;
    }
    Disconnect(store);
  }
  store.path = path;
  if (!exists) {
    if (mode != Mode::Create) {
      if (path.empty() || statError == ENOENT || statError == ENOTDIR) return kRegOk;
      diag = {Diagnostic::Kind::Denied, path, ErrnoText(statError)};
      return kRegAccessDenied;
    }
    if (path.empty()) {
      diag = {Diagnostic::Kind::Denied, "~/.config/tarnell/registry.sqlite", "no home directory"};
      return kRegAccessDenied;
    }
    // The user's settings are the user's alone; the machine's are readable by every account.
    if (!MakeParents(path, root == RegistryRoot::LocalMachine ? 0755 : 0700)) {
      diag = {Diagnostic::Kind::Denied, path, ErrnoText(errno)};
      return kRegAccessDenied;
    }
  }
  sqlite3* db = nullptr;
  // Without write permission SQLite opens the file read-only; writes then answer access denied.
  const int flags = SQLITE_OPEN_READWRITE | (mode == Mode::Create ? SQLITE_OPEN_CREATE : 0);
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    StoreError error{rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
    sqlite3_close_v2(db);
    throw error;
  }
  if (::stat(path.c_str(), &info) != 0) info = {};
  sqlite3_busy_handler(db, WaitWhileBusy, &store.busyDeadline);
  store.connection.db = db;
  store.owner = ::getpid();
  store.device = info.st_dev;
  store.inode = info.st_ino;
  NoteChange();
  return kRegOk;
}

// The database header's file change counter (offset 24), which every commit in rollback-journal
// mode advances, read through SQLite's own file without taking a lock: one read instead of the
// lock and unlock of a statement. Nothing when it cannot be had that way (a database in WAL mode,
// whose commits leave the counter alone, or a short or failed read).
std::optional<uint32_t> ChangeCounter(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
      !file->pMethods) {
    return std::nullopt;
  }
  unsigned char header[10];  // offsets 18 to 27
  if (file->pMethods->xRead(file, header, sizeof header, 18) != SQLITE_OK) return std::nullopt;
  if (header[0] != 1 || header[1] != 1) return std::nullopt;  // not the rollback-journal format
  return uint32_t{header[6]} << 24 | uint32_t{header[7]} << 16 | uint32_t{header[8]} << 8 |
         uint32_t{header[9]};
}

// Drops the cached answers when another connection has committed since they were read. The
// version is taken before any answer is read, so answers are never older than their version.
void RefreshCache(Connection& connection) {
  int64_t version = -1;
  if (const std::optional<uint32_t> counter = ChangeCounter(connection.db)) {
    version = *counter;
  } else {
    Statement query(connection, "PRAGMA data_version");
    // Kept apart from the counters' range.
    if (query.Step()) version = (int64_t{1} << 32) + query.ColumnInt(0);
  }
  ReadCache& cache = connection.cache;
  if (version < 0 || version != cache.version) NoteChange();
  if (version < 0 || version != cache.version || cache.Full()) {
    cache.Drop();
    cache.version = version;
  }
}

int SchemaVersion(Connection& connection) {
  Statement version(connection, "PRAGMA user_version");
  return version.Step() ? static_cast<int>(version.ColumnInt(0)) : 0;
}

// One try of Run, with the root's lock held: one transaction. The body gets the connection,
// or null when the store (or its tables) does not exist yet; a write is committed only when the
// body succeeds. A read first asks `cached` (given the connection), which answers from the read
// cache or gives nothing, and only then reads the database.
template <class Cached, class Body>
int32_t RunOnce(Store& store, RegistryRoot root, Mode mode, Cached& cached, Body& body,
                Diagnostic& diag) {
  int32_t status = kRegOk;
  {
    bool unchanged = false;
    bool failed = false;
    try {
      status = Connect(store, root, mode, diag);
      if (status != kRegOk) {
        failed = true;  // reported below
      } else if (!store.connection.db) {
        status = body(static_cast<Connection*>(nullptr));
      } else if (mode != Mode::Read && sqlite3_db_readonly(store.connection.db, "main") == 1) {
        diag = {Diagnostic::Kind::Denied, store.path, "the file is read-only"};
        status = kRegAccessDenied;
      } else {
        Connection* db = &store.connection;
        std::optional<int32_t> answer;
        if (mode == Mode::Read) {
          RefreshCache(*db);
          answer = cached(*db);
        } else {
          db->cache.Drop();
        }
        if (answer) {
          status = *answer;
        } else {
          Transaction transaction(*db, mode != Mode::Read);
          const int version = SchemaVersion(*db);
          if (version == 0 && mode == Mode::Create) {
            Execute(db->db, kSchema);
          } else if (version == 0) {
            db = nullptr;
          } else if (version != kSchemaVersion) {
            throw StoreError{SQLITE_FORMAT, "unknown format " + std::to_string(version)};
          }
          const int before = sqlite3_total_changes(store.connection.db);
          status = body(db);
          if (status == kRegOk && mode != Mode::Read) transaction.Commit();
          // An open for writing of keys that all exist changes nothing.
          unchanged = sqlite3_total_changes(store.connection.db) == before;
        }
      }
    } catch (const StoreError& e) {
      status = Classify(e, store.path, diag);
      failed = true;
    } catch (const std::bad_alloc&) {
      status = kRegOutOfMemory;
      failed = true;
    } catch (const std::exception& e) {
      diag = {Diagnostic::Kind::Failed, store.path, e.what()};
      status = kRegIoFailed;
      failed = true;
    }
    // A write that failed part way counts as a change too, and so does a read that could not be
    // answered (a lock held too long, a damaged or unreachable store): nothing kept from its
    // answer may outlive the problem.
    if ((mode != Mode::Read && !unchanged) || failed) NoteChange();
  }
  return status;
}

// Runs one operation in one transaction under the root's lock (see RunOnce). A lock that is
// still busy however SQLite met it (at the open, a statement's preparation, BEGIN or a step,
// some of which SQLite answers at once without waiting) is tried again until the operation's
// busy timeout has passed: only then is it reported, as kRegLockViolation, never as a missing
// key or value.
template <class Cached, class Body>
int32_t Run(RegistryRoot root, Mode mode, Cached&& cached, Body&& body) {
  Store& store = StoreOf(root);
  Diagnostic diag;
  int32_t status = kRegOk;
  {
    std::lock_guard<std::mutex> guard(store.lock);
    StartBusyTimeout(store);
    while (true) {
      diag = {};
      status = RunOnce(store, root, mode, cached, body, diag);
      if (status != kRegLockViolation || std::chrono::steady_clock::now() >= store.busyDeadline) {
        break;
      }
      ::usleep(500);
    }
  }
  Keep(std::move(diag));
  return status;
}

template <class Body>
int32_t Run(RegistryRoot root, Mode mode, Body&& body) {
  return Run(
      root, mode, [](Connection&) { return std::optional<int32_t>(); }, std::forward<Body>(body));
}

// The cache's name for a key path: its upper-cased components, each followed by a backslash.
std::string PathKey(const std::vector<std::u16string_view>& parts) {
  std::string key;
  for (const std::u16string_view part : parts) {
    key += UpperKey(part);
    key += UpperKey(u"\\");
  }
  return key;
}

// The cache's name for a value: the key's id, then the upper-cased value name.
std::string ValueKey(int64_t id, std::u16string_view name) {
  std::string key(reinterpret_cast<const char*>(&id), sizeof id);
  key += UpperKey(name);
  return key;
}

bool IsText(uint32_t type) {
  return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

// Hands a value out as RegQueryValueExW does.
int32_t Deliver(const ReadValue& value, uint32_t* type, void* data, uint32_t* size) {
  if (value.status != kRegOk) return value.status;
  const auto bytes = static_cast<uint32_t>(value.data.size());
  if (type) *type = value.type;
  if (!data) {
    if (size) *size = bytes;
    return kRegOk;
  }
  const uint32_t capacity = *size;
  *size = bytes;
  if (capacity < bytes) return kRegMoreData;
  if (bytes) std::memcpy(data, value.data.data(), bytes);
  // As Windows does, a text stored without its terminator gets one in the caller's buffer when
  // there is room; the size reported stays that of the stored bytes.
  auto* out = static_cast<unsigned char*>(data);
  if (IsText(value.type) && bytes >= 2 && capacity - bytes >= 2 &&
      (out[bytes - 2] || out[bytes - 1])) {
    out[bytes] = out[bytes + 1] = 0;
  }
  return kRegOk;
}

bool KeyExists(Connection* db, int64_t id) {
  if (!db) return id == kRootId;
  return Statement(*db, "SELECT 1 FROM keys WHERE id = ?").Int(1, id).Step();
}

// The child key's id, or 0 when it does not exist.
int64_t FindChild(Connection* db, int64_t parent, std::u16string_view name) {
  if (!db) return 0;
  Statement find(*db, "SELECT id FROM keys WHERE parent = ? AND name_upper = ?");
  find.Int(1, parent).Blob(2, UpperKey(name));
  return find.Step() ? find.ColumnInt(0) : 0;
}

int64_t CreateChild(Connection* db, int64_t parent, std::u16string_view name) {
  Statement insert(*db, "INSERT INTO keys(parent, name, name_upper) VALUES(?, ?, ?)");
  insert.Int(1, parent).Text(2, Utf16ToUtf8(name)).Blob(3, UpperKey(name)).Step();
  return sqlite3_last_insert_rowid(db->db);
}

int64_t FindPath(Connection* db, int64_t from, const std::vector<std::u16string_view>& parts) {
  int64_t id = from;
  for (const std::u16string_view part : parts) {
    id = FindChild(db, id, part);
    if (id == 0) break;
  }
  return id;
}

std::u16string_view ValueName(const char16_t* name) {
  return std::u16string_view(name ? name : u"", WideLength(name));
}

// Copies an enumerated name as RegEnumKeyExW does: the capacity counts the terminator, the
// length returned does not; a buffer too small is left alone.
int32_t ReturnName(const std::u16string& found, char16_t* name, uint32_t* length) {
  if (found.size() >= *length) return kRegMoreData;
  found.copy(name, found.size());
  name[found.size()] = u'\0';
  *length = static_cast<uint32_t>(found.size());
  return kRegOk;
}

// Writes a value of the key; a value written again under another case keeps the name it was
// created with.
void WriteValue(Connection& db, int64_t key, std::u16string_view name, uint32_t type,
                const void* data, uint64_t size) {
  Statement upsert(db,
                   "INSERT INTO vals(key, name, name_upper, type, data) VALUES(?, ?, ?, ?, ?) "
                   "ON CONFLICT(key, name_upper) DO UPDATE SET type = excluded.type, "
                   "data = excluded.data");
  upsert.Int(1, key)
      .Text(2, Utf16ToUtf8(name))
      .Blob(3, UpperKey(name))
      .Int(4, type)
      .Blob(5, data, size)
      .Step();
}

// A stored text up to its first terminator.
std::u16string StoredText(const void* data, uint32_t bytes) {
  std::u16string text(bytes / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  text.resize(std::u16string_view(text.c_str()).size());
  return text;
}

}  // namespace

struct RegistryKey::State {
  bool open = false;
  bool write = false;
  RegistryRoot root = RegistryRoot::CurrentUser;
  int64_t id = 0;
};

RegistryKey::RegistryKey() : state_(std::make_unique<State>()) {}

RegistryKey::~RegistryKey() = default;

int32_t RegistryKey::Open(RegistryRoot root, const char16_t* path, bool write) {
  Close();
  std::vector<std::u16string_view> parts;
  if (!SplitPath(path, parts)) return kRegBadPathName;
  int64_t id = 0;
  const std::string pathKey = write ? std::string() : PathKey(parts);
  const auto cached = [&](Connection& db) -> std::optional<int32_t> {
    const auto found = db.cache.keyIds.find(pathKey);
    if (found == db.cache.keyIds.end()) return std::nullopt;
    id = found->second;
    return id ? kRegOk : kRegFileNotFound;
  };
  const int32_t status = Run(root, write ? Mode::Create : Mode::Read, cached, [&](Connection* db) {
    // Reading the root's row is what finds a damaged store even when the path is empty.
    if (!KeyExists(db, kRootId)) throw StoreError{SQLITE_CORRUPT, "the root key is missing"};
    id = kRootId;
    for (const std::u16string_view part : parts) {
      int64_t child = FindChild(db, id, part);
      if (child == 0) {
        if (!write) {
          if (db) db->cache.keyIds.emplace(pathKey, 0);
          return kRegFileNotFound;
        }
        child = CreateChild(db, id, part);
      }
      id = child;
    }
    if (db && !write) db->cache.keyIds.emplace(pathKey, id);
    return kRegOk;
  });
  if (status != kRegOk) return status;
  *state_ = {true, write, root, id};
  return kRegOk;
}

bool RegistryKey::IsOpen() const {
  return state_->open;
}

void RegistryKey::Close() {
  *state_ = {};
}

int32_t RegistryKey::QueryValue(const char16_t* name, uint32_t* type, void* data, uint32_t* size) {
  if (!state_->open) return kRegInvalidHandle;
  if (data && !size) return kRegInvalidParameter;
  const State& key = *state_;
  const std::string valueKey = ValueKey(key.id, ValueName(name));
  const auto cached = [&](Connection& db) -> std::optional<int32_t> {
    const auto found = db.cache.values.find(valueKey);
    if (found == db.cache.values.end()) return std::nullopt;
    return Deliver(found->second, type, data, size);
  };
  return Run(key.root, Mode::Read, cached, [&](Connection* db) {
    ReadValue value;
    if (!KeyExists(db, key.id)) {
      value.status = kRegKeyDeleted;
    } else if (!db) {
      return kRegFileNotFound;
    } else {
      Statement query(*db, "SELECT type, data FROM vals WHERE key = ? AND name_upper = ?");
      query.Int(1, key.id).Blob(2, UpperKey(ValueName(name)));
      if (query.Step()) {
        value.type = static_cast<uint32_t>(query.ColumnInt(0));
        if (const uint32_t bytes = query.ColumnBytes(1)) {
          value.data.assign(static_cast<const char*>(query.ColumnBlob(1)), bytes);
        }
      } else {
        value.status = kRegFileNotFound;
      }
    }
    const int32_t status = Deliver(value, type, data, size);
    if (db) db->cache.values.emplace(valueKey, std::move(value));
    return status;
  });
}

int32_t RegistryKey::SetValue(const char16_t* name, uint32_t type, const void* data,
                              uint32_t size) {
  if (!state_->open) return kRegInvalidHandle;
  if (!state_->write) return kRegAccessDenied;
  if (!data && size) return kRegInvalidParameter;
  const State& key = *state_;
  return Run(key.root, Mode::Create, [&](Connection* db) {
    if (!KeyExists(db, key.id)) return kRegKeyDeleted;
    WriteValue(*db, key.id, ValueName(name), type, data, size);
    return kRegOk;
  });
}

int32_t RegistryKey::DeleteValue(const char16_t* name) {
  if (!state_->open) return kRegInvalidHandle;
  if (!state_->write) return kRegAccessDenied;
  const State& key = *state_;
  return Run(key.root, Mode::Modify, [&](Connection* db) {
    if (!KeyExists(db, key.id)) return kRegKeyDeleted;
    if (!db) return kRegFileNotFound;
    Statement remove(*db, "DELETE FROM vals WHERE key = ? AND name_upper = ?");
    remove.Int(1, key.id).Blob(2, UpperKey(ValueName(name))).Step();
    return sqlite3_changes(db->db) ? kRegOk : kRegFileNotFound;
  });
}

int32_t RegistryKey::QuerySubkeyCount(uint32_t* count) {
  if (!state_->open) return kRegInvalidHandle;
  if (!count) return kRegInvalidParameter;
  const State& key = *state_;
  return Run(key.root, Mode::Read, [&](Connection* db) {
    if (!KeyExists(db, key.id)) return kRegKeyDeleted;
    *count = 0;
    if (!db) return kRegOk;
    Statement query(*db, "SELECT count(*) FROM keys WHERE parent = ?");
    if (query.Int(1, key.id).Step()) *count = static_cast<uint32_t>(query.ColumnInt(0));
    return kRegOk;
  });
}

int32_t RegistryKey::EnumSubkey(uint32_t index, char16_t* name, uint32_t* length) {
  if (!state_->open) return kRegInvalidHandle;
  if (!name || !length) return kRegInvalidParameter;
  const State& key = *state_;
  return Run(key.root, Mode::Read, [&](Connection* db) {
    if (!KeyExists(db, key.id)) return kRegKeyDeleted;
    if (!db) return kRegNoMoreItems;
    Statement query(*db,
                    "SELECT name FROM keys WHERE parent = ? ORDER BY name_upper LIMIT 1 OFFSET ?");
    if (!query.Int(1, key.id).Int(2, index).Step()) return kRegNoMoreItems;
    return ReturnName(query.ColumnText(0), name, length);
  });
}

int32_t RegistryKey::EnumValue(uint32_t index, char16_t* name, uint32_t* length, uint32_t* type) {
  if (!state_->open) return kRegInvalidHandle;
  if (!name || !length) return kRegInvalidParameter;
  const State& key = *state_;
  return Run(key.root, Mode::Read, [&](Connection* db) {
    if (!KeyExists(db, key.id)) return kRegKeyDeleted;
    if (!db) return kRegNoMoreItems;
    Statement query(
        *db, "SELECT name, type FROM vals WHERE key = ? ORDER BY name_upper LIMIT 1 OFFSET ?");
    if (!query.Int(1, key.id).Int(2, index).Step()) return kRegNoMoreItems;
    const int32_t status = ReturnName(query.ColumnText(0), name, length);
    if (status == kRegOk && type) *type = static_cast<uint32_t>(query.ColumnInt(1));
    return status;
  });
}

int32_t RegistryKey::DeleteSubkey(const char16_t* name) {
  if (!state_->open) return kRegInvalidHandle;
  std::vector<std::u16string_view> parts;
  if (!SplitPath(name, parts)) return kRegBadPathName;
  // An empty name would mean this key itself; deleting an open key through itself is refused.
  if (parts.empty()) return kRegInvalidParameter;
  const State& key = *state_;
  // As RegDeleteKeyW, the right to delete comes from the store, not from this key's access.
  return Run(key.root, Mode::Modify, [&](Connection* db) {
    if (!KeyExists(db, key.id)) return kRegKeyDeleted;
    if (!db) return kRegFileNotFound;
    const int64_t id = FindPath(db, key.id, parts);
    if (id == 0) return kRegFileNotFound;
    if (Statement(*db, "SELECT 1 FROM keys WHERE parent = ?").Int(1, id).Step()) {
      return kRegAccessDenied;
    }
    Statement(*db, "DELETE FROM vals WHERE key = ?").Int(1, id).Step();
    Statement(*db, "DELETE FROM keys WHERE id = ?").Int(1, id).Step();
    return kRegOk;
  });
}

DirectoryEntryResult CreateDirectoryEntryUnlessNamed(RegistryRoot root,
                                                     const DirectoryEntry& entry) {
  using Step = DirectoryEntryResult::Step;
  DirectoryEntryResult result;
  result.step = Step::OpenParent;
  std::vector<std::u16string_view> parts;
  if (!SplitPath(entry.parent, parts)) {
    result.status = kRegBadPathName;
    return result;
  }
  bool made = false;
  // One write transaction (BEGIN IMMEDIATE): no other connection can add an entry between the
  // check below and the insert.
  const int32_t status = Run(root, Mode::Create, [&](Connection* db) {
    result.step = Step::OpenParent;
    made = false;
    if (!KeyExists(db, kRootId)) throw StoreError{SQLITE_CORRUPT, "the root key is missing"};
    int64_t parent = kRootId;
    for (const std::u16string_view part : parts) {
      int64_t child = FindChild(db, parent, part);
      if (child == 0) child = CreateChild(db, parent, part);
      parent = child;
    }
    result.step = Step::Enumerate;
    std::vector<int64_t> ids;
    std::vector<std::u16string> names;
    {
      Statement list(*db, "SELECT id, name FROM keys WHERE parent = ? ORDER BY name_upper");
      list.Int(1, parent);
      while (list.Step()) {
        ids.push_back(list.ColumnInt(0));
        names.push_back(list.ColumnText(1));
      }
    }
    const std::string locationKey = UpperKey(ValueName(entry.locationName));
    for (const int64_t id : ids) {
      Statement query(*db, "SELECT type, data FROM vals WHERE key = ? AND name_upper = ?");
      query.Int(1, id).Blob(2, locationKey);
      if (!query.Step()) continue;
      const auto type = static_cast<uint32_t>(query.ColumnInt(0));
      if (type != kRegSz && type != kRegExpandSz) continue;
      if (SameDirectoryPath(StoredText(query.ColumnBlob(1), query.ColumnBytes(1)),
                            entry.directory)) {
        return kRegOk;
      }
    }
    result.step = Step::CreateKey;
    result.name = entry.nameFor(names);
    if (result.name.empty() || result.name.find(u'\\') != std::u16string::npos) {
      return kRegInvalidParameter;
    }
    int64_t id = FindChild(db, parent, result.name);
    if (id == 0) id = CreateChild(db, parent, result.name);
    result.step = Step::SetLocation;
    const std::u16string location(entry.directory);
    WriteValue(*db, id, ValueName(entry.locationName), kRegSz, location.c_str(),
               2 * (location.size() + 1));
    result.step = Step::SetTime;
    const std::u16string_view time = ValueName(entry.time);
    WriteValue(*db, id, ValueName(entry.timeName), kRegSz, entry.time ? entry.time : u"",
               2 * (time.size() + 1));
    made = true;
    return kRegOk;
  });
  result.status = status;
  if (status == kRegOk) {
    result.step = Step::Done;
    result.created = made;
  }
  return result;
}

uint64_t StoreChangeToken() {
  for (const RegistryRoot root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine}) {
    Store& store = StoreOf(root);
    Diagnostic ignored;
    std::lock_guard<std::mutex> guard(store.lock);
    StartBusyTimeout(store);
    try {
      // Notices a store created, removed or replaced, and other connections' commits.
      if (Connect(store, root, Mode::Read, ignored) != kRegOk) {
        NoteChange();
      } else if (store.connection.db) {
        RefreshCache(store.connection);
      }
    } catch (...) {
      // A store that cannot be checked counts as changed; its readers report its problem.
      NoteChange();
    }
  }
  return g_changes.load(std::memory_order_acquire);
}

uint32_t LastSystemError() {
  return static_cast<uint32_t>(errno);
}

// There is no registry virtualisation here; the version is reported as "before Vista" so that
// the question is not asked at all.
StoreProblem TakeStoreProblem() {
  return std::exchange(t_problem, StoreProblem{});
}

bool IsRegistryVirtualized(int* majorVersion) {
  if (majorVersion) *majorVersion = 0;
  return false;
}

}  // namespace korvex::platform

namespace korvex::testing {

void ResetRegistryStore() {
  for (const platform::RegistryRoot root :
       {platform::RegistryRoot::CurrentUser, platform::RegistryRoot::LocalMachine}) {
    platform::Store& store = platform::StoreOf(root);
    std::lock_guard<std::mutex> guard(store.lock);
    platform::Disconnect(store);
  }
}

namespace {
sqlite3* g_lockHolder = nullptr;
}

namespace {

// Runs `change` (given the connection and the key's id) in one transaction of a connection of its
// own, committed when it returns true. False when the key is missing or the store is unreachable.
template <class Change>
bool ChangeFromOutside(platform::RegistryRoot root, const char16_t* path, Change change) {
  std::vector<std::u16string_view> parts;
  if (!platform::SplitPath(path, parts) || parts.empty()) return false;
  sqlite3* db = nullptr;
  const std::string database = platform::StoreDatabasePath(root);
  bool changed = false;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 10000);
    platform::Connection connection;
    connection.db = db;
    try {
      {
        platform::Transaction transaction(connection, true);
        const int64_t id = platform::FindPath(&connection, platform::kRootId, parts);
        if (id != 0 && change(connection, id)) {
          transaction.Commit();
          changed = true;
        }
      }
    } catch (const platform::StoreError&) {
      changed = false;
    }
    for (const platform::Connection::Prepared& prepared : connection.statements)
      sqlite3_finalize(prepared.statement);
  }
  sqlite3_close_v2(db);
  return changed;
}

}  // namespace

bool DeleteKeyFromOutside(platform::RegistryRoot root, const char16_t* path) {
  return ChangeFromOutside(root, path, [](platform::Connection& connection, int64_t id) {
    if (platform::Statement(connection, "SELECT 1 FROM keys WHERE parent = ?").Int(1, id).Step()) {
      return false;
    }
    platform::Statement(connection, "DELETE FROM vals WHERE key = ?").Int(1, id).Step();
    platform::Statement(connection, "DELETE FROM keys WHERE id = ?").Int(1, id).Step();
    return true;
  });
}

bool SetStringFromOutside(platform::RegistryRoot root, const char16_t* path, const char16_t* name,
                          const char16_t* text) {
  const std::u16string_view valueName(name ? name : u"");
  const std::u16string value(text ? text : u"");
  return ChangeFromOutside(root, path, [&](platform::Connection& connection, int64_t id) {
    platform::Statement(connection,
                        "INSERT INTO vals(key, name, name_upper, type, data) VALUES(?, ?, ?, ?, ?) "
                        "ON CONFLICT(key, name_upper) DO UPDATE SET type = excluded.type, "
                        "data = excluded.data")
        .Int(1, id)
        .Text(2, Utf16ToUtf8(valueName))
        .Blob(3, platform::UpperKey(valueName))
        .Int(4, platform::kRegSz)
        .Blob(5, value.c_str(), static_cast<uint32_t>(2 * (value.size() + 1)))
        .Step();
    return true;
  });
}

bool HoldRegistryDatabaseLock(const char* databasePath) {
  ReleaseRegistryDatabaseLock();
  if (sqlite3_open_v2(databasePath, &g_lockHolder, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
      sqlite3_exec(g_lockHolder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK) {
    return true;
  }
  ReleaseRegistryDatabaseLock();
  return false;
}

void ReleaseRegistryDatabaseLock() {
  if (!g_lockHolder) return;
  sqlite3_exec(g_lockHolder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close_v2(g_lockHolder);
  g_lockHolder = nullptr;
}

}  // namespace korvex::testing
