{ A small host in Free Pascal: links the driver to pbxlink-sim --tcp, places a
  wake-up order and a class change, prints every call it is given, and stops
  once it has seen the call records it waits for, or after a minute.

    pbxdemo PORT [CALLS]    run against 127.0.0.1:PORT
    pbxdemo layout          print the records' sizes and offsets

  Build: fpc -Fl<library directory> pbxdemo.pas }
program PbxDemo;

{$MODE DELPHI}

uses
  cwstring, { code page conversions on Unix }
  BaseUnix, Sockets, SysUtils, PbxLink;

type
  THost = record
    Link: LongInt;
    CallsWanted, Calls, WakeUpReports, CommandsPlaced, CommandsFinished: Integer;
    Deadline: TDateTime;
  end;
  PHost = ^THost;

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

function GetExchangeType(Context: Pointer; Buffer: PAnsiChar; Size: Int32): Int32; cdecl;
begin
  StrLCopy(Buffer, 'HOTELCIL', Size - 1);
  Result := 0;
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
    Exit(-1);
  end;
  Inc(Host^.CommandsPlaced);
  Rec^.AttemptCount := 0;
  Rec^.Pending := 1;
end;

function CommandRetry(Context: Pointer; Rec: PCommandRecord): Int32; cdecl;
begin
  WriteLn('retry ', Rec^.CommandCode, ' ', Rec^.Extension);
  Result := 0;
end;

function CommandDone(Context: Pointer; Rec: PCommandRecord): Int32; cdecl;
begin
  Inc(PHost(Context)^.CommandsFinished);
  WriteLn('done ', Rec^.CommandCode, ' ', Rec^.Extension);
  Result := 0;
end;

function CommandError(Context: Pointer; Code: PAnsiChar; Rec: PCommandRecord): Int32; cdecl;
begin
  WriteLn('error ', Code, ' ', Rec^.CommandCode, ' ', Rec^.Extension);
  Result := 0;
end;

function ReadByte(Context: Pointer; AByte: PByte): Int32; cdecl;
var
  N: ssize_t;
begin
  N := fpRecv(PHost(Context)^.Link, AByte, 1, 0);
  if N = 1 then Exit(0);
  if N = 0 then Exit(-99);                      { the exchange hung up: stop }
  if (SocketError = ESysEAGAIN) or (SocketError = ESysEINTR) then Exit(1); { no byte in time }
  Result := -99;
end;

function WriteBytes(Context: Pointer; Bytes: PByte; Count: Int32): Int32; cdecl;
var
  N: ssize_t;
begin
  while Count > 0 do
  begin
    N := fpSend(PHost(Context)^.Link, Bytes, Count, MSG_NOSIGNAL);
    if N <= 0 then Exit(1);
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
  if ((Host^.Calls >= Host^.CallsWanted) and (Host^.WakeUpReports >= 1) and (Host^.CommandsFinished >= 2))
     or (Now > Host^.Deadline) then
    Result := 1
  else
    Result := 0;
end;

{ Copy what you keep: the pointers are valid only during the call. }
function ReportCall(Context: Pointer; Kind: Int32; ReceiveTime, CallStart: PPbxDateTime;
  CallDuration: PPbxSpan; CallingExtension: PAnsiChar; Pulses, Zero1, Zero2: Int32;
  DialledNumber: PAnsiChar): Int32; cdecl;
begin
  Inc(PHost(Context)^.Calls);
  WriteLn('call ', CallingExtension, ' ', DialledNumber, ' ', Pulses, ' ', Round(CallDuration^.Days * 86400));
  Result := 0;
end;

function ReportWakeUp(Context: Pointer; Code: PAnsiChar; WakeUpDate, ReceiveTime: PPbxDateTime;
  WakeUpExtension: PAnsiChar; WakeUpDateTime: PPbxDateTime; WakeUpStatus: PAnsiChar): Int32; cdecl;
begin
  Inc(PHost(Context)^.WakeUpReports);
  WriteLn('wake-up ', Code, ' ', WakeUpExtension, ' ', WakeUpStatus);
  Result := 0;
end;

{ The text is Windows-1250: mark it so and let the run-time library convert it. }
function LogMessage(Context: Pointer; Time: PPbxDateTime; Text: PAnsiChar): Int32; cdecl;
var
  Raw: RawByteString;
begin
  Raw := Text;
  SetCodePage(Raw, 1250, False);
  WriteLn('log ', FormatDateTime('hh:nn:ss', Time^.Days), ' ', UTF8Encode(UnicodeString(Raw)));
  Result := 0;
end;

function SetLinkState(Context: Pointer; State: Int32): Int32; cdecl;
begin
  if State <> 0 then WriteLn('link silent') else WriteLn('link answering');
  Result := 0;
end;

var
  Host: THost;
  DriverHost: TDriverHost;
  Address: TInetSockAddr;
  Timeout: TTimeVal;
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
  Host.Deadline := Now + EncodeTime(0, 1, 0, 0);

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

  FillChar(DriverHost, SizeOf(DriverHost), 0); { the reserved words too }
  DriverHost.Context := @Host;
  DriverHost.GetExchangeType := GetExchangeType;
  DriverHost.GetNextCommand := GetNextCommand;
  DriverHost.CommandRetry := CommandRetry;
  DriverHost.CommandDone := CommandDone;
  DriverHost.CommandError := CommandError;
  DriverHost.ReadByte := ReadByte;
  DriverHost.WriteBytes := WriteBytes;
  DriverHost.ShouldStop := ShouldStop;
  DriverHost.ReportCall := ReportCall;
  DriverHost.ReportWakeUp := ReportWakeUp;
  DriverHost.LogMessage := LogMessage;
  DriverHost.SetLinkState := SetLinkState;
  DriverHost.RetryInterval := 5;
  DriverHost.TraceEnabled := 0;

  { A real host calls Run on a thread of its own; this one has nothing else to do. }
  Run(@DriverHost);
  WriteLn('run ended: ', Host.Calls, ' calls, ', Host.WakeUpReports, ' wake-up reports, ',
          Host.CommandsFinished, ' commands finished');
  CloseSocket(Host.Link);
  if (Host.Calls >= Host.CallsWanted) and (Host.WakeUpReports >= 1) and (Host.CommandsFinished >= 2) then
    Halt(0)
  else
    Halt(1);
end.
