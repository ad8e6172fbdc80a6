/*
 * Plays the usage-logging service for transmitter tests. Handle receives every HTTP request from
 * the loopback server's thread and sorts out what each one is. ReadUsageRequest parses a usage
 * request's body with the small XML reader and checks its shape field by field. Then, under
 * mutex_, Handle takes the next queued fault (or the default), updates the counters and stores
 * record identities when the fault allows it. It keeps the request and builds the reply the fault
 * asks for. The public accessors copy state under the same mutex, so tests may read while requests
 * arrive.
 */
#include "support/usage_logging_server.h"

#include <cstdio>
#include <utility>

#include "platform/sha1.h"
#include "protocol/identity.h"
#include "protocol/record_fields.h"
#include "protocol/wire_time.h"

namespace korvex::test {

namespace {

using protocol::kEnvelopeNamespace;
using protocol::kServiceNamespace;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The transmitter sends every time in the full form, though the protocol reads the short one too.
bool IsFullRequestTime(std::string_view text) {
  // The time must parse, and its length must equal that of a full-form time (formatted here for
  // time zero), so a time in any form of another length is refused.
  return protocol::ParseWireTime(text) && protocol::FormatWireTime(0, true).size == text.size();
}

std::optional<std::size_t> ReadCount(std::string_view text) {
  // At most nine digits keeps the value below 10^9, so it cannot overflow; a sign, spaces or an
  // empty text give nullopt. For example, "42" gives 0*10+4=4, then 4*10+2=42.
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::size_t value = 0;
  for (const char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

std::string_view Trim(std::string_view text) {
  // Only space, tab, CR and LF are removed; text that is all whitespace becomes empty.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' ||
                           text.front() == '\n'))
    text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

std::string_view RecordId() {
  return protocol::NameOf(protocol::Field::RecordId);
}

bool Is(const XmlElement& element, std::string_view ns, std::string_view name) {
  // The reader resolves prefixes, so only the namespace URI and local name matter, not the prefix
  // used.
  return element.ns == ns && element.name == name;
}

// The only child of `parent`, which must be `name` in the service namespace.
const XmlElement* OnlyChild(const XmlElement& parent, std::string_view name, std::string& problem) {
  if (parent.children.size() != 1 || !Is(parent.children.front(), kServiceNamespace, name)) {
    problem = parent.name + " does not hold exactly one " + std::string(name);
    return nullptr;
  }
  return &parent.children.front();
}

// Reads the body of a usage request into `request`, as far as it goes; the reason it cannot be
// read lands in request.problem.
void ReadUsageRequest(std::string_view body, UsageRequest& request) {
  std::string& problem = request.problem;
  const std::optional<XmlElement> root = ReadSmallXml(body, problem);
  if (!root) return;
  if (!Is(*root, kEnvelopeNamespace, "Envelope")) {
    problem = "the document is not a SOAP envelope";
    return;
  }
  const XmlElement* soapBody = nullptr;
  for (const XmlElement& child : root->children) {
    // When the envelope holds several Body elements, the last one is used.
    if (Is(child, kEnvelopeNamespace, "Body")) soapBody = &child;
  }
  if (!soapBody || soapBody->children.size() != 1 ||
      !Is(soapBody->children.front(), kServiceNamespace, protocol::kLogUsageMethod)) {
    problem = "the SOAP body holds no LogUsage call of the service";
    return;
  }
  const XmlElement* batch =
      OnlyChild(soapBody->children.front(), protocol::kBatchIdArgument, problem);
  if (!batch) return;
  request.batchId = std::string(Trim(batch->text));
  const XmlElement* list = OnlyChild(*batch, protocol::kUsageListElement, problem);
  if (!list) return;
  request.lics = list->attributes;
  // A single element other than rec refuses the whole request; records pushed before it remain.
  for (const XmlElement& rec : list->children) {
    if (!Is(rec, kServiceNamespace, protocol::kRecordElement)) {
      problem = "lics holds a " + rec.name + " element";
      return;
    }
    request.recs.push_back(rec.attributes);
  }
  std::vector<std::string> ids;
  for (const XmlAttributes& rec : request.recs)
    ids.push_back(rec.Get(RecordId()).value_or(""));
  // This is worked out before the attribute checks, so it is known even for requests refused
  // later.
  request.batchIdMatches = request.batchId == BatchIdentity(ids);

  // Every list attribute is required here, which makes the later dereferences of cTime and gDel
  // sound.
  for (const protocol::FieldSpec& spec : protocol::kListFields) {
    if (!list->attributes.Get(spec.name)) {
      problem = "lics has no " + std::string(spec.name) + " attribute";
      return;
    }
  }
  const std::string composed = *list->attributes.Get(protocol::NameOf(protocol::Field::ComposedAt));
  if (!IsFullRequestTime(composed)) {
    problem = "bad cTime '" + composed + "'";
    return;
  }
  if (request.recs.size() > kMaxRecordsPerRequest) {
    problem = "more than " + std::to_string(kMaxRecordsPerRequest) + " records";
    return;
  }
  const std::string declared =
      *list->attributes.Get(protocol::NameOf(protocol::Field::RecordCount));
  const std::optional<std::size_t> count = ReadCount(declared);
  // An unreadable count is nullopt and equals no size. For example, declared "3" with two records
  // gives "gDel '3' is not the 2 records of the request".
  if (count != request.recs.size()) {
    problem = "gDel '" + declared + "' is not the " + std::to_string(request.recs.size()) +
              " records of the request";
    return;
  }
  for (std::size_t i = 0; i < request.recs.size(); ++i) {
    const XmlAttributes& rec = request.recs[i];
    // Records are numbered from 1 in messages.
    const std::string which = "rec " + std::to_string(i + 1);
    for (const protocol::FieldSpec& spec : protocol::kRecordFields) {
      if (!rec.Get(spec.name)) {
        problem = which + " has no " + std::string(spec.name) + " attribute";
        return;
      }
    }
    for (const protocol::Field time : {protocol::Field::StartTime, protocol::Field::EndTime}) {
      const std::string_view name = protocol::NameOf(time);
      if (!IsFullRequestTime(*rec.Get(name))) {
        problem = which + " has a bad " + std::string(name) + " '" + *rec.Get(name) + "'";
        return;
      }
    }
    if (!protocol::IsIdentity(*rec.Get(RecordId()))) {
      problem = which + " has a bad rID '" + *rec.Get(RecordId()) + "'";
      return;
    }
  }
}

// Only &, < and > are escaped, which is enough for character data such as the Message text but not
// for attribute values.
std::string Escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// The prolog can be replaced, so the Dtd fault can put a DOCTYPE in front of the envelope.
std::string Envelope(const std::string& inner, std::string_view prolog = kDeclaration) {
  return std::string(prolog) + "<soap:Envelope xmlns:soap=\"" + std::string(kEnvelopeNamespace) +
         "\"><soap:Body>" + inner + "</soap:Body></soap:Envelope>";
}

std::string Response(const std::string& elements, std::string_view prolog = kDeclaration) {
  // The default namespace puts Status, Message and the other response children in the service
  // namespace.
  return Envelope("<LogUsageResponse xmlns=\"" + std::string(kServiceNamespace) + "\">" + elements +
                      "</LogUsageResponse>",
                  prolog);
}

std::string StatusElements(int status, std::string_view message) {
  return "<Status>" + std::to_string(status) + "</Status><Message>" + Escape(message) +
         "</Message>";
}

HttpReply XmlReply(int status, std::string body) {
  HttpReply reply = HttpReply::With(status, std::move(body));
  reply.headers.push_back("Content-Type: text/xml; charset=utf-8");
  return reply;
}

HttpReply Closing() {
  HttpReply reply;
  reply.closeWithoutReply = true;
  return reply;
}

// The fault kinds under which a readable request's records are stored; every other kind leaves
// records_ unchanged.
bool Stores(UsageFault::Kind kind) {
  using Kind = UsageFault::Kind;
  return kind == Kind::None || kind == Kind::Delay || kind == Kind::BareStatus ||
         kind == Kind::StoreThenDisconnect;
}

// The kinds that end the connection without a reply; the probe uses this to close its own
// connection first.
bool Breaks(UsageFault::Kind kind) {
  return kind == UsageFault::Kind::Disconnect || kind == UsageFault::Kind::StoreThenDisconnect;
}

}  // namespace

std::string Sha1Hex(std::string_view bytes) {
  uint8_t digest[protocol::kDigestSize] = {};
  platform::Sha1Provider sha1;
  const platform::DigestResult result = sha1.Digest(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                    bytes.size(), digest, sizeof digest);
  // Any failed digest step gives an empty string.
  if (result.failedStep != platform::DigestStep::None) return {};
  return protocol::IdentityHex(digest);
}

std::string BatchIdentity(const std::vector<std::string>& recordIds) {
  std::string text;
  for (const std::string& id : recordIds)
    protocol::AppendToBatchInput(id, text);
  return Sha1Hex(text);
}

UsageLoggingServer::UsageLoggingServer(uint16_t port) : http_(port) {
  // The handler runs on the loopback server's thread and uses this object's state; http_ is the
  // last member, so it stops before that state goes.
  http_.SetHandler([this](const RecordedRequest& request) { return Handle(request); });
}

void UsageLoggingServer::QueueFaults(std::vector<UsageFault> faults) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Appended in order; each usage request takes one from the front.
  faults_.insert(faults_.end(), faults.begin(), faults.end());
}

void UsageLoggingServer::SetDefaultFault(UsageFault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  defaultFault_ = fault;
}

UsageCounts UsageLoggingServer::Counts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

std::set<std::string> UsageLoggingServer::Records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

std::vector<UsageRequest> UsageLoggingServer::UsageRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

UsageFault UsageLoggingServer::NextFault() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only peeks, so the probe can see what is coming without using it up.
  return faults_.empty() ? defaultFault_ : faults_.front();
}

// Called from Handle with mutex_ held, only for requests read without a problem. An identity
// repeated within one request is a duplicate too: with A, A, B and nothing held, this gives {2,
// 1}.
std::pair<int, int> UsageLoggingServer::Store(const UsageRequest& request) {
  int stored = 0;
  int duplicates = 0;
  for (const XmlAttributes& rec : request.recs) {
    if (records_.insert(*rec.Get(RecordId())).second) {
      ++stored;
    } else {
      ++duplicates;
    }
  }
  counts_.stored += stored;
  counts_.duplicates += duplicates;
  return {stored, duplicates};
}

HttpReply UsageLoggingServer::Handle(const RecordedRequest& http) {
  const std::string_view target = http.target;
  // ends_with accepts any prefix before the service path; everything else, including GET, gets
  // 404.
  if (http.method != "POST" || !target.ends_with(kUsageLoggingPath)) {
    return HttpReply::With(404, "no such service");
  }
  // The transport's probe: nothing to read, nothing to count.
  if (http.body.empty()) {
    HttpReply reply = HttpReply::With(200);
    // A client's transport sends a request again, unseen, when a kept-alive connection breaks
    // before any reply: a break is only a break on a fresh connection.
    reply.closeAfterReply = Breaks(NextFault().kind);
    return reply;
  }

  UsageRequest request;
  request.connection = http.connection;
  // A missing header becomes "", which fails the comparison below like any other wrong action.
  request.soapAction = http.Header("SOAPAction").value_or("");
  if (request.soapAction != kLogUsageAction) {
    request.problem = "SOAPAction '" + request.soapAction + "' is not LogUsage";
  } else {
    // Parsing happens before the lock is taken, so a slow parse does not hold up tests reading the
    // counts.
    ReadUsageRequest(http.body, request);
  }
  const bool readable = request.problem.empty();

  std::lock_guard<std::mutex> lock(mutex_);
  // Refused requests take a fault from the queue too, just as readable ones do.
  if (!faults_.empty()) {
    request.fault = faults_.front();
    faults_.pop_front();
  } else {
    request.fault = defaultFault_;
  }
  ++counts_.requests;
  if (readable) {
    counts_.records += static_cast<int>(request.recs.size());
  } else {
    ++counts_.refused;
  }
  // Copied because the request is moved into requests_ on the next lines.
  const UsageFault fault = request.fault;
  const std::string problem = request.problem;
  std::pair<int, int> outcome{0, 0};
  if (readable && Stores(fault.kind)) outcome = Store(request);
  requests_.push_back(std::move(request));

  using Kind = UsageFault::Kind;
  // The kinds handled here return their own reply even for an unreadable request, instead of
  // Status 1.
  switch (fault.kind) {
    case Kind::Status:
      return XmlReply(200, Response(StatusElements(fault.value, "refused as the test asked")));
    case Kind::SoapFault:
      return XmlReply(fault.value, Envelope("<soap:Fault><faultcode>soap:Server</faultcode>"
                                            "<faultstring>usage logging failed as the test asked"
                                            "</faultstring></soap:Fault>"));
    case Kind::HttpStatus:
      return HttpReply::With(fault.value, "failing as the test asked");
    case Kind::Disconnect:
    case Kind::StoreThenDisconnect:
      return Closing();
    case Kind::NotXml:
      return HttpReply::With(200, "this is not XML");
    case Kind::Dtd:
      return XmlReply(200, Response("<Status>0</Status>",
                                    "<?xml version=\"1.0\"?><!DOCTYPE soap:Envelope "
                                    "[<!ELEMENT Status ANY>]>"));
    case Kind::None:
    case Kind::Delay:
    case Kind::BareStatus:
      break;
  }
  HttpReply reply;
  // Only None, Delay and BareStatus reach this point. An unreadable request gets Status 1 with its
  // problem as the message.
  if (!readable) {
    reply = XmlReply(200, Response(StatusElements(1, problem)));
  } else if (fault.kind == Kind::BareStatus) {
    reply = XmlReply(200, Response("<Status>0</Status>"));
  } else {
    // For example, three records of which one was already held give Stored 2 and Duplicates 1.
    reply = XmlReply(
        200, Response(StatusElements(0, "stored") + "<Stored>" + std::to_string(outcome.first) +
                      "</Stored><Duplicates>" + std::to_string(outcome.second) + "</Duplicates>"));
  }
  // The reply is built as normal and only held back by the given number of milliseconds.
  if (fault.kind == Kind::Delay) reply.delayMs = fault.value;
  return reply;
}

}  // namespace korvex::test
