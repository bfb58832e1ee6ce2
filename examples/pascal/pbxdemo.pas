{ A small host in Free Pascal: loads the driver by full path, runs it on a
  thread of its own, links it to pbxlink-sim --tcp, places a wake-up order and
  a class change, and stores every call record and wake-up report in a CSV
  file, synced to the disk before the report's ACK goes out: the ACK is held
  back until the report is stored, so a crash or a failed store loses nothing
  (the exchange sends the report again). Once it has stored the calls it
  waits for, or after a minute, the main thread asks for the stop, and the
  run ends without a fault line.

    pbxdemo [--store FILE] [--refuse N] [--crash-at N] PORT [CALLS [LIBRARY]]
    pbxdemo layout                   print the records' sizes and offsets

    --store FILE  where the reports go (default store.csv), its first line
                  naming the columns as pbxlink-sim check-store reads them
    --refuse N    the Nth report fails to store: not acknowledged, the run ends
    --crash-at N  the process dies inside the callback of the Nth report
    LIBRARY       libpbxlink.so.1 beside the program by default

  The sockets and the file are Unix's (Free Pascal's Sockets and BaseUnix); a
  Delphi host on Windows has its own link component and flushes its file
  with FlushFileBuffers where this calls fpFsync.

  Build: fpc pbxdemo.pas }
program PbxDemo;

{$MODE DELPHI}

uses
  cthreads, { first: Run runs on a thread of its own }
  cwstring, { code page conversions on Unix }
  BaseUnix, Math, Sockets, SysUtils, Unix, PbxLink;

type
  { What was read since the driver last wrote: enough to tell the ACK of a
    call record ("00") or a wake-up report ("40", "41", "42") from the others. }
  TAckHold = record
    Framed: Boolean;      { an STX was read }
    Code: array[0..1] of AnsiChar;
    CodeLength: Integer;
    Held: Boolean;        { the ACK is held back, not yet written }
    StopChecks: Integer;  { ShouldStop calls since it was held }
  end;

  THost = record
    Link: LongInt;
    Store: LongInt;       { the CSV file the reports go to }
    Stop, LinkLost, Failed, RunEnded: LongInt; { flags shared between threads }
    StoreFailed: Boolean; { a report could not be stored: end the run }
    RefuseAt, CrashAt, Reports: Integer;
    Ack: TAckHold;
    CallsWanted, CommandsPlaced: Integer;
    Calls, WakeUpReports, CommandsFinished: LongInt; { read by the main thread too }
    DriverHost: TDriverHost;
  end;
  PHost = ^THost;

function IsSet(var Flag: LongInt): Boolean;
begin
  Result := InterlockedCompareExchange(Flag, 0, 0) <> 0;
end;

procedure SetFlag(var Flag: LongInt);
begin
  InterlockedExchange(Flag, 1);
end;

function Count(var N: LongInt): LongInt;
begin
  Result := InterlockedCompareExchange(N, 0, 0);
end;

function Finished(Host: PHost): Boolean;
begin
  Result := (Count(Host^.Calls) >= Host^.CallsWanted) and (Count(Host^.WakeUpReports) >= 1) and
            (Count(Host^.CommandsFinished) >= 2);
end;

procedure WatchRead(var Ack: TAckHold; B: Byte);
begin
  if not Ack.Framed then
  begin
    if B = $02 then
    begin
      Ack.Framed := True;
      Ack.CodeLength := 0;
    end;
  end
  else if Ack.CodeLength < 2 then
  begin
    Ack.Code[Ack.CodeLength] := AnsiChar(B);
    Inc(Ack.CodeLength);
  end;
end;

function IsReportAck(const Ack: TAckHold; Bytes: PByte; Count: Int32): Boolean;
begin
  Result := (Count = 1) and (Bytes^ = $06) and Ack.Framed and (Ack.CodeLength = 2) and
            (((Ack.Code[0] = '0') and (Ack.Code[1] = '0')) or
             ((Ack.Code[0] = '4') and (Ack.Code[1] >= '0') and (Ack.Code[1] <= '2')));
end;

{ MSG_NOSIGNAL: a peer that has gone gives an error, not a SIGPIPE that ends the process. }
function SendAll(Host: PHost; Bytes: PByte; Count: Int32): Int32;
var
  N: ssize_t;
begin
  while Count > 0 do
  begin
    N := fpSend(Host^.Link, Bytes, Count, MSG_NOSIGNAL);
    if N <= 0 then
    begin
      SetFlag(Host^.LinkLost);
      Exit(1);
    end;
    Inc(Bytes, N);
    Dec(Count, N);
  end;
  Result := 0;
end;

{ As with any lone ACK, a failed write is for the next exchange of bytes to find. }
procedure ReleaseAck(Host: PHost);
var
  B: Byte;
begin
  if not Host^.Ack.Held then Exit;
  Host^.Ack.Held := False;
  B := $06;
  SendAll(Host, @B, 1);
end;

{ The report could not be stored, or the run ended first: the exchange never
  hears of it and sends the report again. }
procedure DropAck(Host: PHost);
begin
  Host^.Ack.Held := False;
end;

{ One line, on the disk before this returns: written, then synced. }
function Store(Host: PHost; const Line: RawByteString): Boolean;
begin
  if Host^.Reports = Host^.RefuseAt then Exit(False); { a test: a full disk }
  Result := (fpWrite(Host^.Store, PAnsiChar(Line)^, Length(Line)) = Length(Line)) and (fpFsync(Host^.Store) = 0);
end;

{ The line is stored, or the report is given back: never 0 unstored. }
function StoreReport(Host: PHost; const Line: RawByteString): Int32;
begin
  if not Store(Host, Line) then
  begin
    DropAck(Host);
    Host^.StoreFailed := True;
    Write(StdErr, 'NOT STORED: ', Line);
    Exit(1);
  end;
  ReleaseAck(Host);
  Result := 0;
end;

{ A test's crash: the process ends at once, nothing flushed, nothing acknowledged. }
procedure CrashIfAsked(Host: PHost);
begin
  if (Host^.CrashAt = 0) or (Host^.Reports <> Host^.CrashAt) then Exit;
  WriteLn('crash at report ', Host^.Reports);
  Flush(Output);
  fpKill(fpGetPid, SIGKILL);
end;

function CsvField(const Text: RawByteString; Last: Boolean): RawByteString;
begin
  Result := '"' + StringReplace(Text, '"', '""', [rfReplaceAll]) + '"';
  if Last then Result := Result + #10 else Result := Result + ',';
end;

{ To the second (or the minute); empty when the driver marked it invalid. }
function DateText(Value: PPbxDateTime; const Format: string): RawByteString;
begin
  if Value^.Status <> 0 then Exit('');
  Result := FormatDateTime(Format, Round(Value^.Days * 86400) / 86400);
end;

procedure Field(const Name: string; Offset: NativeUInt);
begin
  WriteLn(Name, ' ', Offset);
end;

procedure PrintLayout;
var
  H: PDriverHost;
  R: PCommandRecord;
  D: PPbxDateTime;
  S: PPbxSpan;
begin
  H := nil; R := nil; D := nil; S := nil;
  Field('DriverHost.context', NativeUInt(@H^.Context));
  Field('DriverHost.GetExchangeType', NativeUInt(@@H^.GetExchangeType));
  Field('DriverHost.GetNextCommand', NativeUInt(@@H^.GetNextCommand));
  Field('DriverHost.CommandRetry', NativeUInt(@@H^.CommandRetry));
  Field('DriverHost.CommandDone', NativeUInt(@@H^.CommandDone));
  Field('DriverHost.CommandError', NativeUInt(@@H^.CommandError));
  Field('DriverHost.ReadByte', NativeUInt(@@H^.ReadByte));
  Field('DriverHost.WriteBytes', NativeUInt(@@H^.WriteBytes));
  Field('DriverHost.ShouldStop', NativeUInt(@@H^.ShouldStop));
  Field('DriverHost.ReportCall', NativeUInt(@@H^.ReportCall));
  Field('DriverHost.ReportWakeUp', NativeUInt(@@H^.ReportWakeUp));
  Field('DriverHost.LogMessage', NativeUInt(@@H^.LogMessage));
  Field('DriverHost.SetLinkState', NativeUInt(@@H^.SetLinkState));
  Field('DriverHost.retryInterval', NativeUInt(@H^.RetryInterval));
  Field('DriverHost.traceEnabled', NativeUInt(@H^.TraceEnabled));
  WriteLn('DriverHost size ', SizeOf(TDriverHost));
  Field('CommandRecord.pending', NativeUInt(@R^.Pending));
  Field('CommandRecord.hostWord4', NativeUInt(@R^.HostWord4));
  Field('CommandRecord.commandCode', NativeUInt(@R^.CommandCode));
  Field('CommandRecord.extension', NativeUInt(@R^.Extension));
  Field('CommandRecord.hostText16', NativeUInt(@R^.HostText16));
  Field('CommandRecord.hostBytes20', NativeUInt(@R^.HostBytes20));
  Field('CommandRecord.classCode', NativeUInt(@R^.ClassCode));
  Field('CommandRecord.hostText32', NativeUInt(@R^.HostText32));
  Field('CommandRecord.hostDateTime36', NativeUInt(@R^.HostDateTime36));
  Field('CommandRecord.wakeUpTime', NativeUInt(@R^.WakeUpTime));
  Field('CommandRecord.attemptCount', NativeUInt(@R^.AttemptCount));
  Field('CommandRecord.hostWord64', NativeUInt(@R^.HostWord64));
  Field('CommandRecord.lastAttemptTime', NativeUInt(@R^.LastAttemptTime));
  Field('CommandRecord.hostWord80', NativeUInt(@R^.HostWord80));
  Field('CommandRecord.hostText84', NativeUInt(@R^.HostText84));
  WriteLn('CommandRecord size ', SizeOf(TCommandRecord));
  Field('PbxDateTime.days', NativeUInt(@D^.Days));
  Field('PbxDateTime.status', NativeUInt(@D^.Status));
  WriteLn('PbxDateTime size ', SizeOf(TPbxDateTime));
  Field('PbxSpan.days', NativeUInt(@S^.Days));
  Field('PbxSpan.status', NativeUInt(@S^.Status));
  WriteLn('PbxSpan size ', SizeOf(TPbxSpan));
end;

{ No exception may leave a callback: those that can raise one (text output)
  catch it and end the run. }
function GetExchangeType(Context: Pointer; Buffer: PAnsiChar; Size: Int32): Int32; cdecl;
begin
  Result := 0;
  try
    StrLCopy(Buffer, 'HOTELCIL', Size - 1);
  except
    SetFlag(PHost(Context)^.Failed);
  end;
end;

{ Literals live as long as the program: the record may point at them. }
function GetNextCommand(Context: Pointer; Rec: PCommandRecord): Int32; cdecl;
var
  Host: PHost;
begin
  Host := Context;
  Result := 0;
  ReleaseAck(Host);
  if Rec^.Pending <> 0 then Exit; { placed again as it stands: a repeat }
  case Host^.CommandsPlaced of
    0: begin
         Rec^.CommandCode := '64';
         Rec^.Extension := '101';
         Rec^.WakeUpTime.Days := EncodeTime(7, 30, 0, 0);
         Rec^.WakeUpTime.Status := 0;
       end;
    1: begin
         Rec^.CommandCode := '63';
         Rec^.Extension := '102';
         Rec^.ClassCode := '1';
       end;
  else
    Exit(-1); { nothing now; never 0 without a command placed }
  end;
  Inc(Host^.CommandsPlaced);
  Rec^.AttemptCount := 0;
  Rec^.Pending := 1;
end;

function CommandRetry(Context: Pointer; Rec: PCommandRecord): Int32; cdecl;
begin
  Result := 0;
  try
    WriteLn('retry ', Rec^.CommandCode, ' ', Rec^.Extension);
  except
    SetFlag(PHost(Context)^.Failed);
  end;
end;

function CommandDone(Context: Pointer; Rec: PCommandRecord): Int32; cdecl;
begin
  Result := 0;
  try
    InterlockedIncrement(PHost(Context)^.CommandsFinished);
    WriteLn('done ', Rec^.CommandCode, ' ', Rec^.Extension);
  except
    SetFlag(PHost(Context)^.Failed);
  end;
end;

function CommandError(Context: Pointer; Code: PAnsiChar; Rec: PCommandRecord): Int32; cdecl;
begin
  Result := 0;
  try
    WriteLn('error ', Code, ' ', Rec^.CommandCode, ' ', Rec^.Extension);
  except
    SetFlag(PHost(Context)^.Failed);
  end;
end;

{ A hang-up is a failure, not a stop: ShouldStop then ends the run, and a real
  host connects again and calls Run anew. }
function ReadByte(Context: Pointer; AByte: PByte): Int32; cdecl;
var
  Host: PHost;
  N: ssize_t;
begin
  Host := Context;
  ReleaseAck(Host);
  if IsSet(Host^.Stop) then Exit(-99); { the host's own stop: no fault line }
  N := fpRecv(Host^.Link, AByte, 1, 0);
  if N = 1 then
  begin
    WatchRead(Host^.Ack, AByte^);
    Exit(0);
  end;
  if (N = 0) or ((SocketError <> ESysEAGAIN) and (SocketError <> ESysEINTR)) then
    SetFlag(Host^.LinkLost);
  Result := 1; { no byte }
end;

function WriteBytes(Context: Pointer; Bytes: PByte; Count: Int32): Int32; cdecl;
var
  Host: PHost;
  Hold: Boolean;
begin
  Host := Context;
  ReleaseAck(Host);
  Hold := IsReportAck(Host^.Ack, Bytes, Count);
  Host^.Ack.Framed := False;
  if Hold then
  begin
    Host^.Ack.Held := True;
    Host^.Ack.StopChecks := 0;
    Exit(0);
  end;
  { Once stopping, -99: a poll that can no longer go out is then no fault.
    Not for the held ACK above: the driver hands its report over anyway. }
  if IsSet(Host^.Stop) then Exit(-99);
  Result := SendAll(Host, Bytes, Count);
end;

function ShouldStop(Context: Pointer): Int32; cdecl;
var
  Host: PHost;
begin
  Host := Context;
  { The first check after the ACK is the poll's own, before the report is
    handed over; the next one comes after it, also when no report callback
    came (a call the driver does not charge). }
  if Host^.Ack.Held then
  begin
    Inc(Host^.Ack.StopChecks);
    if Host^.Ack.StopChecks > 1 then ReleaseAck(Host);
  end;
  if IsSet(Host^.Stop) or IsSet(Host^.LinkLost) or IsSet(Host^.Failed) or Host^.StoreFailed then
    Result := 1
  else
    Result := 0;
end;

{ Copy what you keep: the pointers are valid only during the call. A store
  that raises is a store that failed: the ACK stays back. }
function ReportCall(Context: Pointer; Kind: Int32; ReceiveTime, CallStart: PPbxDateTime;
  CallDuration: PPbxSpan; CallingExtension: PAnsiChar; Pulses, Zero1, Zero2: Int32;
  DialledNumber: PAnsiChar): Int32; cdecl;
var
  Host: PHost;
  Seconds: Int64;
begin
  Host := Context;
  try
    Inc(Host^.Reports);
    CrashIfAsked(Host);
    Seconds := Round(CallDuration^.Days * 86400);
    Result := StoreReport(Host, CsvField('00', False) + CsvField(CallingExtension, False) +
      CsvField(DialledNumber, False) + CsvField(DateText(CallStart, 'yyyy-mm-dd hh:nn:ss'), False) +
      CsvField(IntToStr(Seconds), False) + CsvField(IntToStr(Pulses), False) + CsvField('', False) +
      CsvField('', True));
    if Result <> 0 then Exit;
    InterlockedIncrement(Host^.Calls);
    WriteLn('call ', CallingExtension, ' ', DialledNumber, ' ', Pulses, ' ', Seconds);
  except
    DropAck(Host);
    SetFlag(Host^.Failed);
    Result := 1; { not stored }
  end;
end;

function ReportWakeUp(Context: Pointer; Code: PAnsiChar; WakeUpDate, ReceiveTime: PPbxDateTime;
  WakeUpExtension: PAnsiChar; WakeUpDateTime: PPbxDateTime; WakeUpStatus: PAnsiChar): Int32; cdecl;
var
  Host: PHost;
begin
  Host := Context;
  try
    Inc(Host^.Reports);
    CrashIfAsked(Host);
    Result := StoreReport(Host, CsvField(Code, False) + CsvField(WakeUpExtension, False) + CsvField('', False) +
      CsvField('', False) + CsvField('', False) + CsvField('', False) +
      CsvField(DateText(WakeUpDateTime, 'yyyy-mm-dd hh:nn'), False) + CsvField(WakeUpStatus, True));
    if Result <> 0 then Exit;
    InterlockedIncrement(Host^.WakeUpReports);
    WriteLn('wake-up ', Code, ' ', WakeUpExtension, ' ', WakeUpStatus);
  except
    DropAck(Host);
    SetFlag(Host^.Failed);
    Result := 1; { not stored }
  end;
end;

{ Not a release point: it comes between the ACK and the report callback.
The text is Windows-1250: mark it so and let the run-time library convert it. }
function LogMessage(Context: Pointer; Time: PPbxDateTime; Text: PAnsiChar): Int32; cdecl;
var
  Raw: RawByteString;
begin
  Result := 0;
  try
    Raw := Text;
    SetCodePage(Raw, 1250, False);
    WriteLn('log ', FormatDateTime('hh:nn:ss', Time^.Days), ' ', UTF8Encode(UnicodeString(Raw)));
  except
    SetFlag(PHost(Context)^.Failed);
  end;
end;

{ Not a release point either. }
function SetLinkState(Context: Pointer; State: Int32): Int32; cdecl;
begin
  Result := 0;
  try
    if State <> 0 then WriteLn('link silent') else WriteLn('link answering');
  except
    SetFlag(PHost(Context)^.Failed);
  end;
end;

{ The driver's thread. The masks are per thread: the driver's arithmetic wants
  the IEEE default, which Free Pascal and Delphi do not have. }
function RunThread(Parameter: Pointer): PtrInt;
var
  Host: PHost;
  OldMask: TFPUExceptionMask;
begin
  Host := Parameter;
  OldMask := SetExceptionMask([exInvalidOp, exDenormalized, exZeroDivide, exOverflow, exUnderflow, exPrecision]);
  PbxRunFunction(@Host^.DriverHost);
  SetExceptionMask(OldMask);
  SetFlag(Host^.RunEnded);
  Result := 0;
end;

{ The Nth report, N from 1. }
function ReportNumber(const Text: string; out N: Integer): Boolean;
begin
  Result := TryStrToInt(Text, N) and (N >= 1);
end;

{ Appends to the store, with the header line when the file is new. }
function OpenStore(const Path: string): LongInt;
const
  Header: RawByteString = 'kind,extension,number,start,duration,pulses,wake_up,status'#10;
begin
  Result := fpOpen(Path, O_WRONLY or O_APPEND or O_CREAT, &644);
  if Result < 0 then Exit;
  if (fpLseek(Result, 0, SEEK_END) = 0) and
     ((fpWrite(Result, PAnsiChar(Header)^, Length(Header)) <> Length(Header)) or (fpFsync(Result) <> 0)) then
  begin
    fpClose(Result);
    Result := -1;
  end;
end;

var
  Host: THost;
  Address: TInetSockAddr;
  Timeout: TTimeVal;
  LibraryPath, StorePath: string;
  Thread: TThreadID;
  Deadline: TDateTime;
  Arg: Integer;
begin
  if (ParamCount >= 1) and (ParamStr(1) = 'layout') then
  begin
    PrintLayout;
    Halt(0);
  end;
  FillChar(Host, SizeOf(Host), 0);
  StorePath := 'store.csv';
  Arg := 1;
  while (Arg < ParamCount) and (Copy(ParamStr(Arg), 1, 2) = '--') do
  begin
    if ParamStr(Arg) = '--store' then
      StorePath := ParamStr(Arg + 1)
    else if not (((ParamStr(Arg) = '--refuse') and ReportNumber(ParamStr(Arg + 1), Host.RefuseAt)) or
                 ((ParamStr(Arg) = '--crash-at') and ReportNumber(ParamStr(Arg + 1), Host.CrashAt))) then
    begin
      WriteLn(StdErr, ParamStr(Arg), ' ', ParamStr(Arg + 1), ': wanted --store FILE, --refuse N or --crash-at N (N from 1)');
      Halt(2);
    end;
    Inc(Arg, 2);
  end;
  if Arg > ParamCount then
  begin
    WriteLn(StdErr, 'usage: pbxdemo [--store FILE] [--refuse N] [--crash-at N] PORT [CALLS [LIBRARY]] | pbxdemo layout');
    Halt(2);
  end;
  Host.CallsWanted := StrToIntDef(ParamStr(Arg + 1), 1);

  if ParamCount >= Arg + 2 then
    LibraryPath := ExpandFileName(ParamStr(Arg + 2))
  else
    LibraryPath := ExtractFilePath(ExpandFileName(ParamStr(0))) + 'libpbxlink.so.1';
  if not PbxLoad(LibraryPath) then
  begin
    WriteLn(StdErr, 'cannot load ', LibraryPath);
    Halt(1);
  end;
  Host.Store := OpenStore(StorePath);
  if Host.Store < 0 then
  begin
    WriteLn(StdErr, 'cannot open the store ', StorePath);
    Halt(1);
  end;

  Host.Link := fpSocket(AF_INET, SOCK_STREAM, 0);
  Address.sin_family := AF_INET;
  Address.sin_port := htons(StrToInt(ParamStr(Arg)));
  Address.sin_addr := StrToNetAddr('127.0.0.1');
  if fpConnect(Host.Link, @Address, SizeOf(Address)) <> 0 then
  begin
    WriteLn(StdErr, 'cannot connect to port ', ParamStr(Arg));
    Halt(1);
  end;
  Timeout.tv_sec := 1;  { how long ReadByte waits for a byte }
  Timeout.tv_usec := 0;
  fpSetSockOpt(Host.Link, SOL_SOCKET, SO_RCVTIMEO, @Timeout, SizeOf(Timeout));

  FillChar(Host.DriverHost, SizeOf(Host.DriverHost), 0); { the reserved words too }
  Host.DriverHost.Context := @Host;
  Host.DriverHost.GetExchangeType := GetExchangeType;
  Host.DriverHost.GetNextCommand := GetNextCommand;
  Host.DriverHost.CommandRetry := CommandRetry;
  Host.DriverHost.CommandDone := CommandDone;
  Host.DriverHost.CommandError := CommandError;
  Host.DriverHost.ReadByte := ReadByte;
  Host.DriverHost.WriteBytes := WriteBytes;
  Host.DriverHost.ShouldStop := ShouldStop;
  Host.DriverHost.ReportCall := ReportCall;
  Host.DriverHost.ReportWakeUp := ReportWakeUp;
  Host.DriverHost.LogMessage := LogMessage;
  Host.DriverHost.SetLinkState := SetLinkState;
  Host.DriverHost.RetryInterval := 5;
  Host.DriverHost.TraceEnabled := 0;

  Thread := BeginThread(RunThread, @Host);
  { This thread stays free, as a host's main loop would. }
  Deadline := Now + EncodeTime(0, 1, 0, 0);
  while not IsSet(Host.RunEnded) and not Finished(@Host) and (Now < Deadline) do Sleep(100);
  { The stop: the flag first; ReadByte and WriteBytes then answer -99, so the
    run ends without a fault line, within ReadByte's time-out. Only a read
    that still waits after that is woken by shutting the socket down, which
    also loses a held ACK, so not at once. }
  SetFlag(Host.Stop);
  Deadline := Now + EncodeTime(0, 0, 3, 0);
  while not IsSet(Host.RunEnded) and (Now < Deadline) do Sleep(20);
  if not IsSet(Host.RunEnded) then fpShutdown(Host.Link, SHUT_RDWR);
  WaitForThreadTerminate(Thread, 0);
  CloseThread(Thread);
  DropAck(@Host); { held for a report never handed over: the exchange sends it again }
  PbxUnload;

  if IsSet(Host.LinkLost) and not Finished(@Host) then WriteLn('the link was lost; a real host connects again');
  if IsSet(Host.Failed) then WriteLn('a callback failed');
  if Host.StoreFailed then WriteLn('a report was not stored; it was not acknowledged, so the exchange sends it again');
  WriteLn('run ended: ', Host.Calls, ' calls, ', Host.WakeUpReports, ' wake-up reports, ',
          Host.CommandsFinished, ' commands finished');
  CloseSocket(Host.Link);
  fpClose(Host.Store);
  if Finished(@Host) then Halt(0) else Halt(1);
end.
