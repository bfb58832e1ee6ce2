// A small host in C#: links the driver to pbxlink-sim --tcp, places a wake-up
// order and a class change, prints every call it is given, and stops once it
// has seen the call records it waits for, or after a minute.
//
//   mono demo.exe PORT [CALLS]    run against 127.0.0.1:PORT
//   mono demo.exe layout          print the records' sizes and offsets
//
// Build: mcs -out:demo.exe PbxLink.cs Demo.cs
using System;
using System.Net.Sockets;
using System.Runtime.InteropServices;
using System.Text;
using PbxLink;

static class Demo
{
    static Socket link;
    static int callsWanted, calls, wakeUpReports, commandsPlaced, commandsFinished;
    static DateTime deadline;
    static Encoding win1250;
    // The record's texts: allocated once, valid for the whole run.
    static readonly IntPtr[] texts = { Text("64"), Text("101"), Text("63"), Text("102"), Text("1") };

    static IntPtr Text(string s) { return Marshal.StringToHGlobalAnsi(s); }

    // Windows-1250 when the runtime has it (.NET Framework; .NET Core after
    // CodePagesEncodingProvider is registered; Mono with its I18N assemblies).
    static string FromDriver(IntPtr text)
    {
        if (text == IntPtr.Zero) return "";
        int length = 0;
        while (Marshal.ReadByte(text, length) != 0) ++length;
        byte[] bytes = new byte[length];
        Marshal.Copy(text, bytes, 0, length);
        if (win1250 != null) return win1250.GetString(bytes);
        var plain = new StringBuilder();
        foreach (byte b in bytes) plain.Append(b < 0x80 ? (char)b : '?');
        return plain.ToString();
    }

    static int GetExchangeType(IntPtr context, IntPtr buffer, int size)
    {
        byte[] name = Encoding.ASCII.GetBytes("HOTELCIL\0");
        Marshal.Copy(name, 0, buffer, Math.Min(name.Length, size));
        return 0;
    }

    static int GetNextCommand(IntPtr context, IntPtr recordAddress)
    {
        var record = (CommandRecord)Marshal.PtrToStructure(recordAddress, typeof(CommandRecord));
        if (record.Pending != 0) return 0; // placed again as it stands: a repeat
        if (commandsPlaced == 0)
        {
            record.CommandCode = texts[0];
            record.Extension = texts[1];
            record.WakeUpTime.Days = new TimeSpan(7, 30, 0).TotalDays; // only hour and minute are sent
            record.WakeUpTime.Status = 0;
        }
        else if (commandsPlaced == 1)
        {
            record.CommandCode = texts[2];
            record.Extension = texts[3];
            record.ClassCode = texts[4];
        }
        else
        {
            return -1;
        }
        ++commandsPlaced;
        record.AttemptCount = 0;
        record.Pending = 1;
        Marshal.StructureToPtr(record, recordAddress, false);
        return 0;
    }

    static CommandRecord Record(IntPtr address)
    {
        return (CommandRecord)Marshal.PtrToStructure(address, typeof(CommandRecord));
    }

    static int CommandRetry(IntPtr context, IntPtr record)
    {
        var r = Record(record);
        Console.WriteLine("retry {0} {1}", FromDriver(r.CommandCode), FromDriver(r.Extension));
        return 0;
    }

    static int CommandDone(IntPtr context, IntPtr record)
    {
        var r = Record(record);
        ++commandsFinished;
        Console.WriteLine("done {0} {1}", FromDriver(r.CommandCode), FromDriver(r.Extension));
        return 0;
    }

    static int CommandError(IntPtr context, IntPtr code, IntPtr record)
    {
        var r = Record(record);
        Console.WriteLine("error {0} {1} {2}", FromDriver(code), FromDriver(r.CommandCode), FromDriver(r.Extension));
        return 0;
    }

    static readonly byte[] one = new byte[1];

    static int ReadByte(IntPtr context, IntPtr oneByte)
    {
        try
        {
            if (link.Receive(one, 0, 1, SocketFlags.None) == 0) return -99; // the exchange hung up: stop
            Marshal.WriteByte(oneByte, one[0]);
            return 0;
        }
        catch (SocketException e)
        {
            return e.SocketErrorCode == SocketError.TimedOut || e.SocketErrorCode == SocketError.WouldBlock ? 1 : -99;
        }
    }

    static int WriteBytes(IntPtr context, IntPtr bytes, int count)
    {
        var buffer = new byte[count];
        Marshal.Copy(bytes, buffer, 0, count);
        try
        {
            link.Send(buffer);
            return 0;
        }
        catch (SocketException)
        {
            return 1;
        }
    }

    static bool Finished()
    {
        return calls >= callsWanted && wakeUpReports >= 1 && commandsFinished >= 2;
    }

    static int ShouldStop(IntPtr context)
    {
        return Finished() || DateTime.Now > deadline ? 1 : 0;
    }

    // Copy what you keep: the pointers are valid only during the call.
    static int ReportCall(IntPtr context, int kind, IntPtr receiveTime, IntPtr callStart, IntPtr callDuration,
                          IntPtr callingExtension, int pulses, int zero1, int zero2, IntPtr dialledNumber)
    {
        var duration = (PbxSpan)Marshal.PtrToStructure(callDuration, typeof(PbxSpan));
        ++calls;
        Console.WriteLine("call {0} {1} {2} {3}", FromDriver(callingExtension), FromDriver(dialledNumber), pulses,
                          Math.Round(duration.Days * 86400));
        return 0;
    }

    static int ReportWakeUp(IntPtr context, IntPtr code, IntPtr wakeUpDate, IntPtr receiveTime,
                            IntPtr wakeUpExtension, IntPtr wakeUpDateTime, IntPtr wakeUpStatus)
    {
        ++wakeUpReports;
        Console.WriteLine("wake-up {0} {1} {2}", FromDriver(code), FromDriver(wakeUpExtension), FromDriver(wakeUpStatus));
        return 0;
    }

    static int LogMessage(IntPtr context, IntPtr time, IntPtr text)
    {
        var at = (PbxDateTime)Marshal.PtrToStructure(time, typeof(PbxDateTime));
        Console.WriteLine("log {0:HH:mm:ss} {1}", DateTime.FromOADate(at.Days), FromDriver(text));
        return 0;
    }

    static int SetLinkState(IntPtr context, int state)
    {
        Console.WriteLine(state != 0 ? "link silent" : "link answering");
        return 0;
    }

    static void Field(Type type, string name, string field)
    {
        Console.WriteLine("{0}.{1} {2}", type == typeof(DriverHost) ? "DriverHost" : type.Name, name,
                          Marshal.OffsetOf(type, field));
    }

    static void PrintLayout()
    {
        string[,] host = { { "context", "Context" }, { "GetExchangeType", "GetExchangeType" },
            { "GetNextCommand", "GetNextCommand" }, { "CommandRetry", "CommandRetry" },
            { "CommandDone", "CommandDone" }, { "CommandError", "CommandError" }, { "ReadByte", "ReadByte" },
            { "WriteBytes", "WriteBytes" }, { "ShouldStop", "ShouldStop" }, { "ReportCall", "ReportCall" },
            { "ReportWakeUp", "ReportWakeUp" }, { "LogMessage", "LogMessage" }, { "SetLinkState", "SetLinkState" },
            { "retryInterval", "RetryInterval" }, { "traceEnabled", "TraceEnabled" } };
        for (int i = 0; i < host.GetLength(0); ++i) Field(typeof(DriverHost), host[i, 0], host[i, 1]);
        Console.WriteLine("DriverHost size {0}", Marshal.SizeOf(typeof(DriverHost)));
        string[,] record = { { "pending", "Pending" }, { "hostWord4", "HostWord4" }, { "commandCode", "CommandCode" },
            { "extension", "Extension" }, { "hostText16", "HostText16" }, { "hostBytes20", "HostBytes20" },
            { "classCode", "ClassCode" }, { "hostText32", "HostText32" }, { "hostDateTime36", "HostDateTime36" },
            { "wakeUpTime", "WakeUpTime" }, { "attemptCount", "AttemptCount" }, { "hostWord64", "HostWord64" },
            { "lastAttemptTime", "LastAttemptTime" }, { "hostWord80", "HostWord80" }, { "hostText84", "HostText84" } };
        for (int i = 0; i < record.GetLength(0); ++i) Field(typeof(CommandRecord), record[i, 0], record[i, 1]);
        Console.WriteLine("CommandRecord size {0}", Marshal.SizeOf(typeof(CommandRecord)));
        Field(typeof(PbxDateTime), "days", "Days");
        Field(typeof(PbxDateTime), "status", "Status");
        Console.WriteLine("PbxDateTime size {0}", Marshal.SizeOf(typeof(PbxDateTime)));
        Field(typeof(PbxSpan), "days", "Days");
        Field(typeof(PbxSpan), "status", "Status");
        Console.WriteLine("PbxSpan size {0}", Marshal.SizeOf(typeof(PbxSpan)));
    }

    static int Main(string[] args)
    {
        if (args.Length >= 1 && args[0] == "layout")
        {
            PrintLayout();
            return 0;
        }
        if (args.Length < 1)
        {
            Console.Error.WriteLine("usage: demo.exe PORT [CALLS] | demo.exe layout");
            return 2;
        }
        try { win1250 = Encoding.GetEncoding(1250); } catch (Exception) { win1250 = null; }
        callsWanted = args.Length > 1 ? int.Parse(args[1]) : 1;
        deadline = DateTime.Now.AddMinutes(1);
        link = new Socket(AddressFamily.InterNetwork, SocketType.Stream, ProtocolType.Tcp);
        link.Connect("127.0.0.1", int.Parse(args[0]));
        link.ReceiveTimeout = 1000; // how long ReadByte waits for a byte

        // The delegates stay referenced in these locals until Run returns.
        GetExchangeTypeCallback getExchangeType = GetExchangeType;
        GetNextCommandCallback getNextCommand = GetNextCommand;
        CommandRetryCallback commandRetry = CommandRetry;
        CommandDoneCallback commandDone = CommandDone;
        CommandErrorCallback commandError = CommandError;
        ReadByteCallback readByte = ReadByte;
        WriteBytesCallback writeBytes = WriteBytes;
        ShouldStopCallback shouldStop = ShouldStop;
        ReportCallCallback reportCall = ReportCall;
        ReportWakeUpCallback reportWakeUp = ReportWakeUp;
        LogMessageCallback logMessage = LogMessage;
        SetLinkStateCallback setLinkState = SetLinkState;

        var host = new DriverHost(); // the reserved words are zero
        host.GetExchangeType = Marshal.GetFunctionPointerForDelegate(getExchangeType);
        host.GetNextCommand = Marshal.GetFunctionPointerForDelegate(getNextCommand);
        host.CommandRetry = Marshal.GetFunctionPointerForDelegate(commandRetry);
        host.CommandDone = Marshal.GetFunctionPointerForDelegate(commandDone);
        host.CommandError = Marshal.GetFunctionPointerForDelegate(commandError);
        host.ReadByte = Marshal.GetFunctionPointerForDelegate(readByte);
        host.WriteBytes = Marshal.GetFunctionPointerForDelegate(writeBytes);
        host.ShouldStop = Marshal.GetFunctionPointerForDelegate(shouldStop);
        host.ReportCall = Marshal.GetFunctionPointerForDelegate(reportCall);
        host.ReportWakeUp = Marshal.GetFunctionPointerForDelegate(reportWakeUp);
        host.LogMessage = Marshal.GetFunctionPointerForDelegate(logMessage);
        host.SetLinkState = Marshal.GetFunctionPointerForDelegate(setLinkState);
        host.RetryInterval = 5;
        host.TraceEnabled = 0;

        // The record must not move while Run runs: unmanaged memory.
        IntPtr hostMemory = Marshal.AllocHGlobal(Marshal.SizeOf(typeof(DriverHost)));
        Marshal.StructureToPtr(host, hostMemory, false);
        // A real host calls Run on a thread of its own; this one has nothing else to do.
        Driver.Run(hostMemory);
        Marshal.FreeHGlobal(hostMemory);
        GC.KeepAlive(getExchangeType); GC.KeepAlive(getNextCommand); GC.KeepAlive(commandRetry);
        GC.KeepAlive(commandDone); GC.KeepAlive(commandError); GC.KeepAlive(readByte); GC.KeepAlive(writeBytes);
        GC.KeepAlive(shouldStop); GC.KeepAlive(reportCall); GC.KeepAlive(reportWakeUp); GC.KeepAlive(logMessage);
        GC.KeepAlive(setLinkState);
        link.Close();
        foreach (IntPtr text in texts) Marshal.FreeHGlobal(text);
        Console.WriteLine("run ended: {0} calls, {1} wake-up reports, {2} commands finished", calls, wakeUpReports,
                          commandsFinished);
        return Finished() ? 0 : 1;
    }
}
