// Field and parameter kinds of the data-access layer. The numbering is that
// of the platform's field kinds, which the SQL log file stores as type codes
// (ftInteger 3, ftDateTime 11, ftMemo 16, ftLargeint 25).
#pragma once

namespace velkor::dac {

enum FieldType : int {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate,
  ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle,
  ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT, ftArray, ftReference,
  ftDataSet, ftOraBlob, ftOraClob, ftVariant, ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd,
  ftFixedWideChar, ftWideMemo, ftOraTimeStamp, ftOraInterval, ftLongWord, ftShortint, ftByte, ftExtended,
  ftConnection, ftParams, ftStream, ftTimeStampOffset, ftObject, ftSingle
};

// Blob kinds: read and written through streams, no fixed data size.
constexpr bool IsBlobType(FieldType t) {
  return t == ftBlob || t == ftMemo || t == ftGraphic || t == ftFmtMemo || t == ftParadoxOle || t == ftDBaseOle ||
         t == ftTypedBinary || t == ftOraBlob || t == ftOraClob || t == ftWideMemo || t == ftStream;
}

}  // namespace velkor::dac
