// TPgDatabaseFactory: the PostgreSQL dialect. Keys come from sequences
// "seq_" + name evaluated over the one-row table versioninfo.
#pragma once

#include "factory/TSqlDatabaseFactory.h"

namespace velkor {

class TPgDatabaseFactory : public TSqlDatabaseFactory {
 public:
  TPgDatabaseFactory(TFactoryRegistry* ADbSet, ITextList AParams, const TFactoryClasses& AClasses);
  // The provider table's maker: a new factory holding one reference.
  static ComPtr<TSqlDatabaseFactory> Create(TFactoryRegistry* ADbSet, ITextList AParams,
                                            const TFactoryClasses& AClasses);

  std::unique_ptr<TPoolConnection> SetupConnection() override;
  void PrepareDatabase() override;
  void GetFieldTypeSQL(int32_t TypeCode, int32_t Size, TText& Text) override;
  bool ObjectExists(const char* Name, int32_t Kind, int32_t UserID) override;
  bool CreateGenerator(const char* Name, int32_t& Created, int32_t UserID) override;
  int32_t GenerateKey(const char* Name, int32_t Delta, int32_t UserID) override;

  // The key sequence of a generator name: "seq_" before the name's last
  // part (a name that is not one identifier raises Error).
  struct TSequence {
    std::string Sql;     // as it goes into a statement
    std::string Schema;  // as stored: the name's own, else the configured one
    std::string Name;    // as stored
  };
  TSequence Sequence(const char* Name) const;

  const std::string& Schema() const { return FSchema; }
  int32_t Port() const { return FPort; }
  const std::string& CharSet() const { return FCharSet; }

 private:
  int32_t FPort = 0;
  std::string FSchema;
  std::string FCharSet;
};

}  // namespace velkor
