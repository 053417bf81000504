// A session: one user's way into one configured database.
// ISqlDatabase2 and ISqlDatabase3 extend the same method table by one slot
// each. Object kinds: 0 table, 1 index, 2 column (table.column),
// 3 stored procedure, 4 sequence.
#pragma once

#include "velkor/ISqlQuery.h"

namespace velkor {

constexpr GUID IID_ISqlDatabase = {0xE1F19E7B, 0x8EC9, 0x40DF, {0xA4, 0x51, 0x84, 0x5C, 0x81, 0xF3, 0x7C, 0x54}};
constexpr GUID IID_ISqlDatabase2 = {0xE1F19E7B, 0x8EC9, 0x40DF, {0xA4, 0x52, 0x84, 0x5C, 0x81, 0xF3, 0x7C, 0x54}};
constexpr GUID IID_ISqlDatabase3 = {0xE1F19E7B, 0x8EC9, 0x40DF, {0xA4, 0x53, 0x84, 0x5C, 0x81, 0xF3, 0x7C, 0x54}};

// Sixteen slots follow IUnknown's three, and ISqlDatabase2 and ISqlDatabase3 append after the last
// of them, so the four reserved slots at the end must stay in place for the later slots to keep
// their positions.
class ISqlDatabase : public IUnknown {
 public:
  virtual int32_t VELKOR_CALL Supports(int32_t code) = 0;
  virtual HRESULT VELKOR_CALL PrepareQuery(const char* sql, int32_t reserved, ISqlQuery** query) = 0;
  virtual HRESULT VELKOR_CALL ExecQuery(const char* sql, int32_t reserved, ISqlQuery** query) = 0;
  virtual HRESULT VELKOR_CALL CreateQuery(ISqlQuery** query) = 0;
  // kind takes the object codes listed above, and exists comes back as a 32-bit boolean, kTrue or
  // kFalse.
  virtual HRESULT VELKOR_CALL ObjectExists(int32_t kind, const char* name, int32_t reserved, int32_t* exists) = 0;
  virtual HRESULT VELKOR_CALL DropObject(int32_t kind, const char* name, int32_t reserved1, int32_t reserved2) = 0;
  // The whole list comes back as one IVariant rather than as a collection, so the host reads it
  // through the value interface.
  virtual HRESULT VELKOR_CALL GetObjectList(int32_t kind, IVariant** list) = 0;
  virtual HRESULT VELKOR_CALL GetDropColumnClause(const char* name, int32_t reserved, IVariant** clause) = 0;
  virtual HRESULT VELKOR_CALL GetFieldTypeSQL(int32_t typeCode, int32_t size, IVariant** text) = 0;
  virtual HRESULT VELKOR_CALL CreateGenerator(const char* name, int32_t reserved, int32_t* created) = 0;
  // The key comes back as an IVariant, which the host can read with GetInteger or with GetInt64.
  virtual HRESULT VELKOR_CALL GenerateKey(const char* name, int32_t reserved, int32_t delta, IVariant** key) = 0;
  virtual HRESULT VELKOR_CALL SetGeneratorValue(const char* name, int32_t reserved, IVariant* value) = 0;
  virtual int32_t VELKOR_CALL DatabaseReserved13(int32_t) = 0;
  virtual int32_t VELKOR_CALL DatabaseReserved14() = 0;
  virtual int32_t VELKOR_CALL DatabaseReserved15() = 0;
  virtual int32_t VELKOR_CALL DatabaseReserved16() = 0;
};

// Adds one slot after DatabaseReserved16; a host asks for it through QueryInterface with
// IID_ISqlDatabase2.
class ISqlDatabase2 : public ISqlDatabase {
 public:
  virtual int32_t VELKOR_CALL DatabaseReserved17(int32_t) = 0;
};

class ISqlDatabase3 : public ISqlDatabase2 {
 public:
  // ClearSQLLog sits right after DatabaseReserved17, so an ISqlDatabase3 pointer also serves as
  // ISqlDatabase2 and ISqlDatabase.
  virtual HRESULT VELKOR_CALL ClearSQLLog() = 0;
};

}  // namespace velkor
