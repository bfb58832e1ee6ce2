{ A small host in Free Pascal: loads the driver by full path, runs it on a
  thread of its own, links it to pbxlink-sim --tcp, places a wake-up order and
  a class change, prints every call it is given, and stops once it has seen
  the call records it waits for, or after a minute.

    pbxdemo PORT [CALLS [LIBRARY]]   run against 127.0.0.1:PORT; LIBRARY:
                                     libpbxlink.so.1 beside the program by default
    pbxdemo layout                   print the records' sizes and offsets

  Build: fpc pbxdemo.pas }
program PbxDemo;

{$MODE DELPHI}

uses
  cthreads, { first: Run runs on a thread of its own }
  cwstring, { code page conversions on Unix }
  BaseUnix, Math, Sockets, SysUtils, PbxLink;

type
  THost = record
    Link: LongInt;
    Stop, LinkLost, Failed, RunEnded: LongInt; { flags shared between threads }
    CallsWanted, Calls, WakeUpReports, CommandsPlaced, CommandsFinished: Integer;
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

function Finished(Host: PHost): Boolean;
begin
  Result := (Host^.Calls >= Host^.CallsWanted) and (Host^.WakeUpReports >= 1) and (Host^.CommandsFinished >= 2);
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
    Inc(PHost(Context)^.CommandsFinished);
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
  N: ssize_t;
begin
  N := fpRecv(PHost(Context)^.Link, AByte, 1, 0);
  if N = 1 then Exit(0);
  if (N = 0) or ((SocketError <> ESysEAGAIN) and (SocketError <> ESysEINTR)) then
    SetFlag(PHost(Context)^.LinkLost);
  Result := 1; { no byte }
end;

{ MSG_NOSIGNAL: a peer that has gone gives an error, not a SIGPIPE that ends the process. }
function WriteBytes(Context: Pointer; Bytes: PByte; Count: Int32): Int32; cdecl;
var
  N: ssize_t;
begin
  while Count > 0 do
  begin
    N := fpSend(PHost(Context)^.Link, Bytes, Count, MSG_NOSIGNAL);
    if N <= 0 then
    begin
      SetFlag(PHost(Context)^.LinkLost);
      Exit(1);
    end;
    Inc(Bytes, N);
    Dec(Count, N);
  end;
  Result := 0;
end;

function ShouldStop(Context: Pointer): Int32; cdecl;
var
  Host: PHost;
begin
  Host := Context;
  if IsSet(Host^.Stop) or IsSet(Host^.LinkLost) or IsSet(Host^.Failed) or Finished(Host) then
    Result := 1
  else
    Result := 0;
end;

{ Copy what you keep: the pointers are valid only during the call. }
function ReportCall(Context: Pointer; Kind: Int32; ReceiveTime, CallStart: PPbxDateTime;
  CallDuration: PPbxSpan; CallingExtension: PAnsiChar; Pulses, Zero1, Zero2: Int32;
  DialledNumber: PAnsiChar): Int32; cdecl;
begin
  try
    WriteLn('call ', CallingExtension, ' ', DialledNumber, ' ', Pulses, ' ', Round(CallDuration^.Days * 86400));
    Inc(PHost(Context)^.Calls);
    Result := 0;
  except
    SetFlag(PHost(Context)^.Failed);
    Result := 1; { not stored }
  end;
end;

function ReportWakeUp(Context: Pointer; Code: PAnsiChar; WakeUpDate, ReceiveTime: PPbxDateTime;
  WakeUpExtension: PAnsiChar; WakeUpDateTime: PPbxDateTime; WakeUpStatus: PAnsiChar): Int32; cdecl;
begin
  try
    WriteLn('wake-up ', Code, ' ', WakeUpExtension, ' ', WakeUpStatus);
    Inc(PHost(Context)^.WakeUpReports);
    Result := 0;
  except
    SetFlag(PHost(Context)^.Failed);
    Result := 1; { not stored }
  end;
end;

{ The text is Windows-1250: mark it so and let the run-time library convert it. }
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

var
  Host: THost;
  Address: TInetSockAddr;
  Timeout: TTimeVal;
  LibraryPath: string;
  Thread: TThreadID;
  Deadline: TDateTime;
begin
  if (ParamCount >= 1) and (ParamStr(1) = 'layout') then
  begin
    PrintLayout;
    Halt(0);
  end;
  if ParamCount < 1 then
  begin
    WriteLn(StdErr, 'usage: pbxdemo PORT [CALLS] | pbxdemo layout');
    Halt(2);
  end;
  FillChar(Host, SizeOf(Host), 0);
  Host.CallsWanted := StrToIntDef(ParamStr(2), 1);

  if ParamCount >= 3 then
    LibraryPath := ExpandFileName(ParamStr(3))
  else
    LibraryPath := ExtractFilePath(ExpandFileName(ParamStr(0))) + 'libpbxlink.so.1';
  if not PbxLoad(LibraryPath) then
  begin
    WriteLn(StdErr, 'cannot load ', LibraryPath);
    Halt(1);
  end;

  Host.Link := fpSocket(AF_INET, SOCK_STREAM, 0);
  Address.sin_family := AF_INET;
  Address.sin_port := htons(StrToInt(ParamStr(1)));
  Address.sin_addr := StrToNetAddr('127.0.0.1');
  if fpConnect(Host.Link, @Address, SizeOf(Address)) <> 0 then
  begin
    WriteLn(StdErr, 'cannot connect to port ', ParamStr(1));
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
  while not IsSet(Host.RunEnded) and (Now < Deadline) do Sleep(100);
  if not IsSet(Host.RunEnded) then
  begin
    SetFlag(Host.Stop);
    fpShutdown(Host.Link, SHUT_RDWR); { a ReadByte waiting in recv returns at once }
  end;
  WaitForThreadTerminate(Thread, 0);
  CloseThread(Thread);
  PbxUnload;

  if IsSet(Host.LinkLost) and not Finished(@Host) then WriteLn('the link was lost; a real host connects again');
  if IsSet(Host.Failed) then WriteLn('a callback failed');
  WriteLn('run ended: ', Host.Calls, ' calls, ', Host.WakeUpReports, ' wake-up reports, ',
          Host.CommandsFinished, ' commands finished');
  CloseSocket(Host.Link);
  if Finished(@Host) then Halt(0) else Halt(1);
end.
