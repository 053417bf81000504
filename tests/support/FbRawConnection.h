// A raw Firebird connection through the client library's object interface
// (connection character set WIN1251), the yardstick the benchmarks measure
// the module against, and the benchmarks' table. Errors raise
// std::runtime_error with the server's message.
#pragma once

#include <firebird/Interface.h>
#include <ibase.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "support/IbTestServer.h"

namespace velkor::testsupport {

// What the client library opens: "host/port:file" through the server, the
// file alone with the in-process engine.
inline std::string FbTarget(const std::string& server, const std::string& database) {
  return server.empty() ? database : server + ":" + database;
}

// One output field of a raw message: where it lies.
struct FbRawField {
  unsigned offset = 0;
  unsigned nullOffset = 0;
};

template <class T>
T FbLoad(const unsigned char* message, const FbRawField& f) {
  T v;
  std::memcpy(&v, message + f.offset, sizeof v);
  return v;
}

class FbRaw {
 public:
  explicit FbRaw(const std::string& server, const std::string& database)
      : master_(Firebird::fb_get_master_interface()), status_(master_->getStatus()) {
    Firebird::IUtil* util = master_->getUtilInterface();
    Firebird::IProvider* dispatcher = master_->getDispatcher();
    Firebird::IXpbBuilder* dpb = nullptr;
    try {
      dpb = util->getXpbBuilder(&status_, Firebird::IXpbBuilder::DPB, nullptr, 0);
      dpb->insertString(&status_, isc_dpb_user_name, FbEnv("VELKOR_FB_USER").c_str());
      dpb->insertString(&status_, isc_dpb_password, FbEnv("VELKOR_FB_PASSWORD").c_str());
      dpb->insertString(&status_, isc_dpb_lc_ctype, "WIN1251");
      dpb->insertString(&status_, isc_dpb_config, server.empty() ? "Providers=Engine12" : "Providers=Remote");
      const std::string target = FbTarget(server, database);
      attachment_ = dispatcher->attachDatabase(&status_, target.c_str(), dpb->getBufferLength(&status_),
                                               dpb->getBuffer(&status_));
      dpb->dispose();
      dispatcher->release();
    } catch (const Firebird::FbException& e) {
      if (dpb) dpb->dispose();
      dispatcher->release();
      Raise("attach", e);
    }
  }
  ~FbRaw() {
    if (read_) read_->commit(&status_);
    attachment_->detach(&status_);
    status_.dispose();
  }
  FbRaw(const FbRaw&) = delete;
  FbRaw& operator=(const FbRaw&) = delete;

  Firebird::IAttachment* Attachment() { return attachment_; }
  Firebird::ThrowStatusWrapper& Status() { return status_; }

  // A read-only read-committed transaction, started on first use and kept,
  // as a program that reads often keeps one.
  Firebird::ITransaction* Read() {
    static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                        isc_tpb_nowait};
    if (!read_) read_ = attachment_->startTransaction(&status_, sizeof tpb, tpb);
    return read_;
  }

  // Runs a statement in a transaction of its own and commits it.
  void Exec(const std::string& sql) {
    Firebird::ITransaction* t = attachment_->startTransaction(&status_, 0, nullptr);
    try {
      attachment_->execute(&status_, t, 0, sql.c_str(), SQL_DIALECT_V6, nullptr, nullptr, nullptr, nullptr);
      t->commit(&status_);
    } catch (const Firebird::FbException& e) {
      t->rollback(&status_);
      Raise(sql, e);
    }
  }

  // The first column of a one-row select as a 64-bit integer; -1 when it fails.
  int64_t Count(const std::string& sql) {
    Firebird::IMetadataBuilder* builder = master_->getMetadataBuilder(&status_, 1);
    builder->setType(&status_, 0, SQL_INT64 + 1);
    builder->setLength(&status_, 0, sizeof(int64_t));
    Firebird::IMessageMetadata* meta = builder->getMetadata(&status_);
    builder->release();
    std::string message(meta->getMessageLength(&status_), '\0');
    const FbRawField n{meta->getOffset(&status_, 0), meta->getNullOffset(&status_, 0)};
    int64_t count = -1;
    try {
      attachment_->execute(&status_, Read(), 0, sql.c_str(), SQL_DIALECT_V6, nullptr, nullptr, meta, message.data());
      count = FbLoad<int64_t>(reinterpret_cast<const unsigned char*>(message.data()), n);
    } catch (const Firebird::FbException&) {
    }
    meta->release();
    return count;
  }

  [[noreturn]] static void Raise(const std::string& what, const Firebird::FbException& e) {
    char text[1024];
    Firebird::fb_get_master_interface()->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
    throw std::runtime_error(what + ": " + text);
  }

 private:
  Firebird::IMaster* master_;
  Firebird::ThrowStatusWrapper status_;
  Firebird::IAttachment* attachment_ = nullptr;
  Firebird::ITransaction* read_ = nullptr;
};

// The benchmarks' table of `rows` rows (a integer key, b bigint, c double
// precision, d varchar(40)), made once per database.
inline void EnsureFbBenchTable(FbRaw& c, const std::string& table, int rows) {
  if (c.Count("select count(*) from " + table) == rows) return;
  c.Exec("recreate table " + table +
         " (a integer not null primary key, b bigint, c double precision, d varchar(40))");
  c.Exec("execute block as declare i integer = 1; begin while (i <= " + std::to_string(rows) +
         ") do begin insert into " + table +
         " values (:i, :i * 1000003, :i * 1.5, 'text value ' || :i); i = i + 1; end end");
}

}  // namespace velkor::testsupport
