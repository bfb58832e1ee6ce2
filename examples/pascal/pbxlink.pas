{ pbxlink for Delphi and Free Pascal: DriverHost, CommandRecord, the date-time
  and span values, every callback type (cdecl) and Run, as the C header
  pbxlink.h declares them.

  The records are packed and every field is a pointer, a 32-bit integer, bytes
  or a 12-byte value at a multiple of 4, so the fields fall where the C header
  puts them on 32-bit targets (Delphi and FPC for Win32, i386) and on 64-bit
  ones (Win64, x86-64 Linux) alike. Host and library must be of one width.

  The date-time's Days is a TDateTime: days since 30 December 1899.

  The library is loaded by its full path: PbxLoad('C:\App\pbxlink.dll') or
  PbxLoad('/usr/lib/x86_64-linux-gnu/libpbxlink.so.1') (LoadLibrary and
  GetProcAddress; the dynlibs unit on Free Pascal) sets PbxRunFunction. Define
  PBXLINK_STATIC for the external declaration of Run instead: the program then
  links to the library by bare name and does not start without it.

  Call Run on a thread of its own. On Unix, Free Pascal needs the cthreads
  unit first in the program's uses clause for that (and cwstring for the code
  page conversions). Mask the floating-point exceptions on that thread before
  Run (SetExceptionMask, unit Math), and never let an exception leave a
  callback: try ... except in each. }
unit PbxLink;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}

interface

{$IFNDEF PBXLINK_STATIC}
uses
  {$IFDEF FPC}dynlibs{$ELSE}Windows{$ENDIF};
{$ENDIF}

const
{$IFDEF MSWINDOWS}
  PbxLinkLibrary = 'pbxlink.dll';
{$ELSE}
  PbxLinkLibrary = 'pbxlink';
{$ENDIF}
  PBXLINK_VERSION_MAJOR = 1;
  PBXLINK_VERSION_MINOR = 0;
  PBXLINK_VERSION_PATCH = 0;
  PBXLINK_VERSION_STRING = '1.0.0';

type
  { Days since midnight at the start of 30 December 1899 (a TDateTime), then a
    status, 0 meaning valid. 12 bytes, 4-byte alignment. }
  PPbxDateTime = ^TPbxDateTime;
  TPbxDateTime = packed record
    Days: Double;
    Status: Int32;
  end;

  { A length in days, then a status. }
  PPbxSpan = ^TPbxSpan;
  TPbxSpan = packed record
    Days: Double;
    Status: Int32;
  end;

  { The run's one command record, owned by Run; the host fills it in
    GetNextCommand. Texts are zero-terminated Windows-1250, owned by the host:
    keep them valid until you next change the field or Run returns. The Host*
    fields are the host's own; the driver reads none of them. }
  PCommandRecord = ^TCommandRecord;
  TCommandRecord = packed record
    Pending: Int32;
    HostWord4: Int32;
    CommandCode: PAnsiChar;      { '63' class, '64' wake-up set, '65' wake-up cancel }
    Extension: PAnsiChar;
    HostText16: PAnsiChar;
    HostBytes20: array[0..7] of Byte;
    ClassCode: PAnsiChar;
    HostText32: PAnsiChar;
    HostDateTime36: TPbxDateTime;
    WakeUpTime: TPbxDateTime;    { only its hour and minute are sent }
    AttemptCount: Int32;
    HostWord64: Int32;
    LastAttemptTime: TPbxDateTime;
    HostWord80: Int32;
    HostText84: PAnsiChar;
  end;

  { Link callbacks return 0 when done, -99 to stop the run, anything else for
    a failure. Pointers the driver passes are valid only during the call. }
  TPbxGetExchangeType = function(Context: Pointer; Buffer: PAnsiChar; Size: Int32): Int32; cdecl;
  TPbxGetNextCommand = function(Context: Pointer; Rec: PCommandRecord): Int32; cdecl;
  TPbxCommandRetry = function(Context: Pointer; Rec: PCommandRecord): Int32; cdecl;
  TPbxCommandDone = function(Context: Pointer; Rec: PCommandRecord): Int32; cdecl;
  { Note the order: the code comes before the record. }
  TPbxCommandError = function(Context: Pointer; Code: PAnsiChar; Rec: PCommandRecord): Int32; cdecl;
  TPbxReadByte = function(Context: Pointer; AByte: PByte): Int32; cdecl;
  TPbxWriteBytes = function(Context: Pointer; Bytes: PByte; Count: Int32): Int32; cdecl;
  TPbxShouldStop = function(Context: Pointer): Int32; cdecl;
  TPbxReportCall = function(Context: Pointer; Kind: Int32; ReceiveTime, CallStart: PPbxDateTime;
    CallDuration: PPbxSpan; CallingExtension: PAnsiChar; Pulses, Zero1, Zero2: Int32;
    DialledNumber: PAnsiChar): Int32; cdecl;
  TPbxReportWakeUp = function(Context: Pointer; Code: PAnsiChar; WakeUpDate, ReceiveTime: PPbxDateTime;
    WakeUpExtension: PAnsiChar; WakeUpDateTime: PPbxDateTime; WakeUpStatus: PAnsiChar): Int32; cdecl;
  TPbxLogMessage = function(Context: Pointer; Time: PPbxDateTime; Text: PAnsiChar): Int32; cdecl;
  TPbxSetLinkState = function(Context: Pointer; State: Int32): Int32; cdecl;

  { 34 pointer-sized words, then the two settings. Fill the reserved words with
    nil (FillChar the record first) and keep the record in place until Run
    returns. }
  PDriverHost = ^TDriverHost;
  TDriverHost = packed record
    Context: Pointer;                       { word 0 }
    Reserved1: array[1..2] of Pointer;
    GetExchangeType: TPbxGetExchangeType;   { word 3 }
    Reserved4: array[4..10] of Pointer;
    GetNextCommand: TPbxGetNextCommand;     { word 11 }
    CommandRetry: TPbxCommandRetry;         { word 12 }
    CommandDone: TPbxCommandDone;           { word 13 }
    CommandError: TPbxCommandError;         { word 14 }
    Reserved15: Pointer;
    ReadByte: TPbxReadByte;                 { word 16 }
    WriteBytes: TPbxWriteBytes;             { word 17 }
    ShouldStop: TPbxShouldStop;             { word 18 }
    Reserved19: Pointer;
    ReportCall: TPbxReportCall;             { word 20 }
    Reserved21: Pointer;
    ReportWakeUp: TPbxReportWakeUp;         { word 22 }
    Reserved23: array[23..26] of Pointer;
    LogMessage: TPbxLogMessage;             { word 27 }
    SetLinkState: TPbxSetLinkState;         { word 28 }
    Reserved29: array[29..33] of Pointer;
    RetryInterval: Int32;                   { least seconds between attempts of a pending command }
    TraceEnabled: Int32;                    { nonzero: PKT_YYYYMMDD.TXT beside the program }
  end;

  { Runs the link until the host asks it to stop; always returns 0. Call it on
    a thread of its own; several runs at once, each with its own record and
    link, are independent. }
  TPbxRun = function(Host: PDriverHost): Int32; cdecl;

{$IFDEF PBXLINK_STATIC}
function Run(Host: PDriverHost): Int32; cdecl; external PbxLinkLibrary name 'Run';
{$ELSE}
var
  PbxRunFunction: TPbxRun = nil;

{ Loads the library from FullPath (give the whole path, so that no other file
  of that name is found) and sets PbxRunFunction; False if it cannot. }
function PbxLoad(const FullPath: string): Boolean;
{ Only once every Run has returned. }
procedure PbxUnload;
{$ENDIF}

implementation

{$IFNDEF PBXLINK_STATIC}
var
{$IFDEF FPC}
  LibraryHandle: TLibHandle = NilHandle;
{$ELSE}
  LibraryHandle: HMODULE = 0;
{$ENDIF}

function PbxLoad(const FullPath: string): Boolean;
begin
  PbxUnload;
{$IFDEF FPC}
  LibraryHandle := LoadLibrary(FullPath);
  if LibraryHandle <> NilHandle then
    PbxRunFunction := TPbxRun(GetProcedureAddress(LibraryHandle, 'Run'));
{$ELSE}
  LibraryHandle := LoadLibrary(PChar(FullPath));
  if LibraryHandle <> 0 then
    PbxRunFunction := TPbxRun(GetProcAddress(LibraryHandle, 'Run'));
{$ENDIF}
  Result := Assigned(PbxRunFunction);
  if not Result then PbxUnload;
end;

procedure PbxUnload;
begin
  PbxRunFunction := nil;
{$IFDEF FPC}
  if LibraryHandle <> NilHandle then UnloadLibrary(LibraryHandle);
  LibraryHandle := NilHandle;
{$ELSE}
  if LibraryHandle <> 0 then FreeLibrary(LibraryHandle);
  LibraryHandle := 0;
{$ENDIF}
end;
{$ENDIF}

end.
