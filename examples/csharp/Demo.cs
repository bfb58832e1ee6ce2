// A small host in C#: loads the driver by full path, runs it on a thread of
// its own, links it to pbxlink-sim --tcp, places a wake-up order and a class
// change, prints every call it is given, and stops once it has seen the call
// records it waits for, or after a minute.
//
//   mono demo.exe PORT [CALLS [LIBRARY]]          LIBRARY: the one beside demo.exe by default
//   mono demo.exe collect PORT [CALLS [LIBRARY]]  the same, collecting garbage inside the callbacks
//   mono demo.exe throw PORT [CALLS [LIBRARY]]    the same, throwing in ReportCall: the run ends cleanly
//   mono demo.exe layout                          print the records' sizes and offsets
//
// Build: mcs -out:demo.exe PbxLink.cs Demo.cs
using System;
using System.IO;
using System.Net.Sockets;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using PbxLink;

sealed class DemoHost : IDriverCallbacks
{
    readonly Socket link;
    readonly int callsWanted;
    readonly bool collect;
    readonly bool throwInReport;
    int calls, wakeUpReports, commandsPlaced, commandsFinished;
    volatile bool linkLost;
    static Encoding win1250;
    // The record's texts: allocated once, valid for the whole run.
    static readonly IntPtr[] texts = { Text("64"), Text("101"), Text("63"), Text("102"), Text("1") };
    readonly byte[] one = new byte[1];

    public DemoHost(Socket link, int callsWanted, string mode)
    {
        this.link = link;
        this.callsWanted = callsWanted;
        collect = mode == "collect";
        throwInReport = mode == "throw";
        try { win1250 = Encoding.GetEncoding(1250); } catch (Exception) { win1250 = null; }
    }

    public int Calls { get { return calls; } }
    public int WakeUpReports { get { return wakeUpReports; } }
    public int CommandsFinished { get { return commandsFinished; } }
    public bool LinkLost { get { return linkLost; } }
    public bool Finished { get { return calls >= callsWanted && wakeUpReports >= 1 && commandsFinished >= 2; } }

    // The texts are ASCII, the same in every code page.
    static IntPtr Text(string s) { return Marshal.StringToHGlobalAnsi(s); }

    public static void FreeTexts()
    {
        foreach (IntPtr text in texts) Marshal.FreeHGlobal(text);
    }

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

    // Shows that DriverRun keeps its delegates: every later callback comes
    // through them after a full collection.
    void Collect()
    {
        if (!collect) return;
        GC.Collect();
        GC.WaitForPendingFinalizers();
        GC.Collect();
    }

    static CommandRecord Record(IntPtr address)
    {
        return (CommandRecord)Marshal.PtrToStructure(address, typeof(CommandRecord));
    }

    public void GetExchangeType(IntPtr buffer, int size)
    {
        byte[] name = Encoding.ASCII.GetBytes("HOTELCIL\0");
        Marshal.Copy(name, 0, buffer, Math.Min(name.Length, size));
    }

    public int GetNextCommand(IntPtr recordAddress)
    {
        var record = Record(recordAddress);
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
            return -1; // nothing now; never 0 without a command placed
        }
        ++commandsPlaced;
        record.AttemptCount = 0;
        record.Pending = 1;
        Marshal.StructureToPtr(record, recordAddress, false);
        return 0;
    }

    public void CommandRetry(IntPtr record)
    {
        var r = Record(record);
        Console.WriteLine("retry {0} {1}", FromDriver(r.CommandCode), FromDriver(r.Extension));
    }

    public void CommandDone(IntPtr record)
    {
        var r = Record(record);
        ++commandsFinished;
        Console.WriteLine("done {0} {1}", FromDriver(r.CommandCode), FromDriver(r.Extension));
    }

    public void CommandError(IntPtr code, IntPtr record)
    {
        var r = Record(record);
        Console.WriteLine("error {0} {1} {2}", FromDriver(code), FromDriver(r.CommandCode), FromDriver(r.Extension));
    }

    // A hang-up is a failure, not a stop: ShouldStop then ends the run, and a
    // real host connects again and calls Run anew. Any other exception is
    // DriverRun's to catch.
    public int ReadByte(IntPtr oneByte)
    {
        try
        {
            if (link.Receive(one, 0, 1, SocketFlags.None) == 0)
            {
                linkLost = true;
                return 1;
            }
            Marshal.WriteByte(oneByte, one[0]);
            return 0;
        }
        catch (SocketException e)
        {
            if (e.SocketErrorCode != SocketError.TimedOut && e.SocketErrorCode != SocketError.WouldBlock)
                linkLost = true;
            return 1; // no byte
        }
    }

    public int WriteBytes(IntPtr bytes, int count)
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
            linkLost = true;
            return 1;
        }
    }

    public bool ShouldStop()
    {
        Collect();
        return linkLost || Finished;
    }

    // Copy what you keep: the pointers are valid only during the call.
    public int ReportCall(int kind, IntPtr receiveTime, IntPtr callStart, IntPtr callDuration,
                          IntPtr callingExtension, int pulses, IntPtr dialledNumber)
    {
        if (throwInReport) throw new InvalidOperationException("thrown in ReportCall, as a test");
        var duration = (PbxSpan)Marshal.PtrToStructure(callDuration, typeof(PbxSpan));
        ++calls;
        Console.WriteLine("call {0} {1} {2} {3}", FromDriver(callingExtension), FromDriver(dialledNumber), pulses,
                          Math.Round(duration.Days * 86400));
        return 0;
    }

    public int ReportWakeUp(IntPtr code, IntPtr wakeUpDate, IntPtr receiveTime, IntPtr wakeUpExtension,
                            IntPtr wakeUpDateTime, IntPtr wakeUpStatus)
    {
        ++wakeUpReports;
        Console.WriteLine("wake-up {0} {1} {2}", FromDriver(code), FromDriver(wakeUpExtension), FromDriver(wakeUpStatus));
        return 0;
    }

    public void LogMessage(IntPtr time, IntPtr text)
    {
        Collect();
        var at = (PbxDateTime)Marshal.PtrToStructure(time, typeof(PbxDateTime));
        Console.WriteLine("log {0:HH:mm:ss} {1}", DateTime.FromOADate(at.Days), FromDriver(text));
    }

    public void SetLinkState(int state)
    {
        Console.WriteLine(state != 0 ? "link silent" : "link answering");
    }
}

static class Demo
{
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
        string mode = args.Length >= 1 && (args[0] == "collect" || args[0] == "throw") ? args[0] : "";
        if (mode != "")
        {
            var rest = new string[args.Length - 1];
            Array.Copy(args, 1, rest, 0, rest.Length);
            args = rest;
        }
        if (args.Length < 1)
        {
            Console.Error.WriteLine("usage: demo.exe [collect|throw] PORT [CALLS [LIBRARY]] | demo.exe layout");
            return 2;
        }
        int callsWanted = args.Length > 1 ? int.Parse(args[1]) : 1;
        string library = args.Length > 2 ? Path.GetFullPath(args[2]) : NativeDriver.BesideProgram();
        NativeDriver driver;
        try
        {
            driver = NativeDriver.Load(library);
        }
        catch (Exception e)
        {
            Console.Error.WriteLine("cannot load the driver: " + e.Message);
            return 1;
        }

        var link = new Socket(AddressFamily.InterNetwork, SocketType.Stream, ProtocolType.Tcp);
        link.Connect("127.0.0.1", int.Parse(args[0]));
        link.ReceiveTimeout = 1000; // how long ReadByte waits for a byte

        var host = new DemoHost(link, callsWanted, mode);
        using (var run = new DriverRun(driver, host, 5, false))
        {
            // This thread stays free, as a host's main loop would.
            Thread thread = run.Start();
            if (!thread.Join(TimeSpan.FromMinutes(1)))
            {
                run.Stop();
                link.Shutdown(SocketShutdown.Both); // a ReadByte waiting in Receive returns at once
                thread.Join();
            }
            if (run.Fault != null) Console.WriteLine("a callback failed: " + run.Fault);
        }
        link.Close();
        DemoHost.FreeTexts();
        if (host.LinkLost && !host.Finished) Console.WriteLine("the link was lost; a real host connects again");
        Console.WriteLine("run ended: {0} calls, {1} wake-up reports, {2} commands finished", host.Calls,
                          host.WakeUpReports, host.CommandsFinished);
        return host.Finished ? 0 : 1;
    }
}
