// Streaming of the database, table and query components: the published
// properties (defaults left out), the field and index definitions under
// StoreDefs, the query's "Data" and "ParamData", data sources found by name,
// faults of a read stream, and in-memory tables at design time (made when
// they open, dropped when they close).
#include "componentfixture.h"

#include "engine/sql/components/querycomponent.h"
#include "platform/db/componentfiler.h"
#include "platform/rtl/streams.h"

namespace componenttest {
namespace {

using platform::db::ReadComponentStream;
using platform::db::WriteComponentStream;
using platform::rtl::TBinaryObjectWriter;

using StreamingTest = ComponentTest;

// The names of the properties a stream holds, in order.
std::vector<std::string> PropertyNames(const std::string& stream) {
    std::vector<std::string> names;
    // The qualified call is a different function from the one named in the using declarations:
    // this one parses the bytes into a list of properties, while the platform::db one fills a
    // component.
    for (const auto& p : platform::rtl::ReadComponentStream(stream).properties) names.push_back(p.first);
    return names;
}

TEST_F(StreamingTest, ATableStreamsItsPropertiesAndItsDefinitionsOnlyUnderStoreDefs) {
    TKorundTable source;
    source.SetName("tblGK");
    source.SetDatabaseName("TeSuDB");
    source.SetTableName("GK900010");
    // The component's own name is missing from this list because it travels in the stream's
    // component header, beside the class name, and not as a property.
    EXPECT_EQ(PropertyNames(WriteComponentStream(source)), (std::vector<std::string>{"DatabaseName", "TableName"}));

    DefineCatalogue(source, true);  // changing the definitions sets StoreDefs
    EXPECT_TRUE(source.StoreDefs);
    // Marks a field as required so that the flag can be followed through the stream and into the
    // table created from it.
    source.FieldDefs()[0].Required = true;
    source.IndexDefs().Add("OZD", "OZ;ID", platform::db::ixDescending | platform::db::ixUnique);
    source.SetIndexName("OZ");
    // Exclusive, IndexName and MasterFields are moved off their defaults because a property at its
    // default is not written and could not be checked.
    source.SetExclusive(true);
    source.SetMasterFields("PID");
    const std::string stream = WriteComponentStream(source);
    EXPECT_EQ(PropertyNames(stream),
              (std::vector<std::string>{"DatabaseName", "Exclusive", "FieldDefs", "IndexDefs", "IndexName",
                                        "MasterFields", "StoreDefs", "TableName"}));

    TKorundTable read;
    ReadComponentStream(stream, read);
    EXPECT_EQ(read.Name(), "tblGK");
    // Loading has to be over when the reader returns, or the component would go on behaving as if
    // half read.
    EXPECT_FALSE(read.Loading());
    EXPECT_EQ(read.DatabaseName(), "TeSuDB");
    EXPECT_EQ(read.TableName(), "GK900010");
    EXPECT_EQ(read.IndexName(), "OZ");
    EXPECT_TRUE(read.Exclusive());
    EXPECT_EQ(read.MasterFields(), "PID");
    EXPECT_TRUE(read.StoreDefs);
    const auto& fields = read.FieldDefs();
    ASSERT_EQ(fields.Count(), source.FieldDefs().Count());
    for (int i = 0; i < fields.Count(); ++i) {
        SCOPED_TRACE(fields[i].Name);
        EXPECT_EQ(fields[i].Name, source.FieldDefs()[i].Name);
        EXPECT_EQ(fields[i].DataType, source.FieldDefs()[i].DataType);
        EXPECT_EQ(fields[i].Size, source.FieldDefs()[i].Size);
        EXPECT_EQ(fields[i].Required, source.FieldDefs()[i].Required);
    }
    // DefineCatalogue supplies three indexes and OZD was added after them, so OZD sits at position
    // 3. The order of the definitions survives the stream.
    ASSERT_EQ(read.IndexDefs().Count(), 4);
    EXPECT_EQ(read.IndexDefs()[3].Name, "OZD");
    EXPECT_EQ(read.IndexDefs()[3].Fields, "OZ;ID");
    EXPECT_EQ(read.IndexDefs()[3].Options, platform::db::ixDescending | platform::db::ixUnique);
    EXPECT_EQ(read.IndexDefs()[0].Options, platform::db::ixPrimary);
    // The table made from the streamed definitions has them.
    read.SetExclusive(false);
    read.CreateTable();
    read.Open();
    // The size can only come from the streamed definitions, since this component was given no
    // others.
    EXPECT_EQ(read.FieldByName("TEXTDAT").Size(), 215);
    EXPECT_TRUE(read.FieldByName("ID").Required());
    read.Close();

    // Without StoreDefs the definitions stay out; the table's own reading of
    // its definitions on open does not set StoreDefs.
    TKorundTable plain;
    plain.SetDatabaseName("TeSuDB");
    plain.SetTableName("GK900010");
    // This open relies on the table that read has just created under the same name.
    plain.Open();
    plain.IndexDefs().Update();
    EXPECT_GT(plain.FieldDefs().Count(), 0);
    EXPECT_FALSE(plain.StoreDefs);
    EXPECT_EQ(PropertyNames(WriteComponentStream(plain)), (std::vector<std::string>{"DatabaseName", "TableName"}));
    plain.Close();
    // Clearing is a change made by the program, so it sets StoreDefs even though it leaves no
    // index to store. Only the table's own reading is exempt.
    plain.IndexDefs().Clear();
    EXPECT_TRUE(plain.StoreDefs);
}

TEST_F(StreamingTest, AQueryStreamsItsTextParametersAndDataBuffer) {
    TKorundQuery source;
    source.SetName("qryLoad");
    source.SetDatabaseName("TeSuDB");
    // The text names three parameters, which become 0 for ID, 1 for OZ and 2 for USB. OZ is given
    // no value on purpose, so that an unset parameter goes through the stream too.
    source.SetSQL({"select * from GK900011", "where ID = :ID and OZ like :OZ and USB = :USB"});
    source.ParamByName("ID").SetAsString("900011000001");
    source.ParamByName("USB").SetAsBoolean(true);
    // Switched off only after the text is set, because the ParamByName calls above need the
    // parameters made from it.
    source.ParamCheck = false;
    source.RequestLive = true;
    source.SetMaxRowCount(50);
    const std::string stream = WriteComponentStream(source);
    // ParamData comes after SQL.Strings, so the parameter values are read when the text is already
    // in place.
    EXPECT_EQ(PropertyNames(stream), (std::vector<std::string>{"DatabaseName", "MaxRowCount", "ParamCheck",
                                                                "RequestLive", "SQL.Strings", "ParamData"}));

    TKorundQuery read;
    ReadComponentStream(stream, read);
    EXPECT_EQ(read.Name(), "qryLoad");
    EXPECT_EQ(read.SQL(), source.SQL());
    EXPECT_EQ(read.ProcessedText(), source.ProcessedText());
    EXPECT_FALSE(read.ParamCheck);
    EXPECT_TRUE(read.RequestLive);
    EXPECT_EQ(read.MaxRowCount(), 50);
    ASSERT_EQ(read.Params().Count(), 3);
    EXPECT_EQ(read.Params()[0].Name(), "ID");
    EXPECT_EQ(read.Params()[0].DataType, TFieldType::ftString);
    EXPECT_EQ(read.Params()[0].AsString(), "900011000001");
    // OZ comes back null and not bound: the stream keeps a parameter without a value apart from
    // one that was set.
    EXPECT_TRUE(read.Params()[1].IsNull());
    EXPECT_FALSE(read.Params()[1].Bound);
    EXPECT_EQ(read.Params()[2].Value(), TVariant(true));
    // Writing the copy gives the very same bytes, which also covers what the single checks above
    // do not name.
    EXPECT_EQ(WriteComponentStream(read), stream);

    // A streamed "Data" buffer is kept as it is until the text changes.
    std::string withData;
    // The stream is built by hand because the test needs a buffer of known bytes. Data follows the
    // SQL text, which is also where a query writes it.
    TBinaryObjectWriter w(withData);
    w.WriteSignature();
    w.BeginComponent("TKorundQuery", "qryData");
    w.WritePropName("SQL.Strings");
    w.BeginList();
    w.WriteString("select * from GK900011");
    w.WriteListEnd();
    w.WritePropName("Data");
    // The length is given because the buffer contains a zero byte; a string made from the bare
    // literal would end after the first byte.
    w.WriteBinary(std::string("\x01\x00\xFFz", 4));
    // Two end marks are needed: the first closes the property list and the second the list of
    // child components, which is empty.
    w.WriteListEnd();
    w.WriteListEnd();
    TKorundQuery data;
    ReadComponentStream(withData, data);
    const auto names = PropertyNames(WriteComponentStream(data));
    ASSERT_EQ(names.back(), "Data");
    EXPECT_EQ(platform::rtl::ReadComponentStream(WriteComponentStream(data)).Property("Data")->text,
              std::string("\x01\x00\xFFz", 4));
    // A new text drops the buffer, so the query no longer writes a Data property at all.
    data.SetSQLText("select ID from GK900011");
    EXPECT_EQ(platform::rtl::ReadComponentStream(WriteComponentStream(data)).Property("Data"), nullptr);
}

TEST_F(StreamingTest, MasterAndParameterSourcesAreFoundByNameAmongTheOwnersComponents) {
    // The form owns every component here, and it is among an owner's components that a streamed
    // source name is looked up.
    platform::db::TComponent form;
    auto* master = new TKorundTable(&form);
    master->SetName("tblMaster");
    auto* source = new platform::db::TDataSource(&form);
    source->SetName("dsMaster");
    source->SetDataSet(master);
    auto* detail = new TKorundTable(&form);
    detail->SetMasterSource(source);
    detail->SetMasterFields("ID");
    auto* query = new TKorundQuery(&form);
    query->SetDataSource(source);
    // Both streams are taken while the source is called dsMaster. They keep that name as text, so
    // the renaming further down does not change what they ask for.
    const std::string tableStream = WriteComponentStream(*detail);
    const std::string queryStream = WriteComponentStream(*query);
    EXPECT_EQ(platform::rtl::ReadComponentStream(tableStream).Property("MasterSource")->text, "dsMaster");

    // The detail table has no name, so its stream can be read into a second component on the same
    // form without two of them sharing one.
    auto* readTable = new TKorundTable(&form);
    ReadComponentStream(tableStream, *readTable);
    EXPECT_EQ(readTable->MasterSource(), source);
    EXPECT_EQ(readTable->MasterFields(), "ID");
    auto* readQuery = new TKorundQuery(&form);
    ReadComponentStream(queryStream, *readQuery);
    EXPECT_EQ(readQuery->DataSource(), source);

    // Without an owner that holds the source, or with a name of another
    // class, the reference is refused; an unnamed source is not streamed.
    TKorundTable alone;
    EXPECT_EQ(MessageOf([&] { ReadComponentStream(tableStream, alone); }), "Invalid property value");
    // A refused reference leaves the property empty rather than half set.
    EXPECT_EQ(alone.MasterSource(), nullptr);
    // The source gives up dsMaster before the master table takes it, so the name never belongs to
    // both. The old stream then finds a component called dsMaster, but it is a table and not a
    // data source.
    source->SetName("tblMaster2");
    master->SetName("dsMaster");
    auto* wrong = new TKorundTable(&form);
    EXPECT_EQ(MessageOf([&] { ReadComponentStream(tableStream, *wrong); }), "Invalid property value");
    // The detail table still points to the source. A reference is written as a name, though, so
    // without one there is nothing to write.
    source->SetName("");
    EXPECT_EQ(platform::rtl::ReadComponentStream(WriteComponentStream(*detail)).Property("MasterSource"), nullptr);
}

TEST_F(StreamingTest, ADatabaseStreamedConnectedOpensOnceItIsLoaded) {
    // Both strings are declared outside the block because the source database has to be gone
    // before a second one named Strom is read and opened.
    std::string stream, directory;
    {
        TKorundDatabase source;
        source.SetName("dbStrom");
        source.SetDatabaseName("Strom");
        source.SetDirectory(dir.Path());
        source.SetKeepConnection(false);
        source.HandleShared = true;
        // KeepConnection is written because false is not its default. SessionName is in the list
        // although the test never sets it.
        EXPECT_EQ(PropertyNames(WriteComponentStream(source)),
                  (std::vector<std::string>{"DatabaseName", "Directory", "HandleShared", "KeepConnection",
                                            "SessionName"}));
        source.SetConnected(true);
        stream = WriteComponentStream(source);
        directory = source.Directory();
    }
    // Connected is read first, before the name and the directory. Opening at that moment would
    // have neither, so the open has to wait until the whole stream is loaded.
    EXPECT_EQ(PropertyNames(stream).front(), "Connected");
    TKorundDatabase read;
    ReadComponentStream(stream, read);
    EXPECT_EQ(read.Name(), "dbStrom");
    EXPECT_TRUE(read.Connected());
    EXPECT_EQ(read.DatabaseName(), "Strom");
    EXPECT_EQ(read.Directory(), directory);
    EXPECT_FALSE(read.KeepConnection());
    EXPECT_TRUE(read.HandleShared);
    EXPECT_EQ(read.Session(), &DefaultSession());
}

TEST_F(StreamingTest, AFaultyStreamRaisesAndLeavesTheComponentOutOfLoading) {
    // Wraps the given properties in a complete stream: signature, component header, then the end
    // marks of the property list and of the empty child list. What each case reports therefore
    // comes from its class name or its properties and not from a broken frame.
    auto stream = [](const char* className, auto&& properties) {
        std::string out;
        TBinaryObjectWriter w(out);
        w.WriteSignature();
        w.BeginComponent(className, "x");
        properties(w);
        w.WriteListEnd();
        w.WriteListEnd();
        return out;
    };
    // The cut stream is the one case built without the helper. Its 17 bytes are the 4 of the
    // signature, 1 length byte holding 12 and the 12 letters of the class name, so reading ends
    // where the component name should begin.
    const struct {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"another class", stream("TKorundQuery", [](TBinaryObjectWriter&) {}),
         "Invalid class TKorundQuery in the component stream"},
        {"an unknown property", stream("TKorundTable", [](TBinaryObjectWriter& w) {
             w.WritePropName("Colour");
             w.WriteInteger(1);
         }),
         "Property Colour does not exist"},
        {"a text where a Boolean belongs", stream("TKorundTable", [](TBinaryObjectWriter& w) {
             w.WritePropName("Exclusive");
             w.WriteString("yes");
         }),
         "Invalid property value"},
        {"an unknown field type", stream("TKorundTable", [](TBinaryObjectWriter& w) {
             w.WritePropName("FieldDefs");
             w.BeginCollection();
             w.BeginCollectionItem();
             w.WritePropName("Name");
             w.WriteString("ID");
             w.WritePropName("DataType");
             w.WriteIdent("ftHologram");
             // The first mark ends the collection item and the second the collection. The helper
             // then adds the two for the component.
             w.WriteListEnd();
             w.WriteListEnd();
         }),
         "Invalid property value"},
        {"an unknown index option", stream("TKorundTable", [](TBinaryObjectWriter& w) {
             w.WritePropName("IndexDefs");
             w.BeginCollection();
             w.BeginCollectionItem();
             w.WritePropName("Options");
             // ixPrimary is a valid option, so the case shows that one unknown element is enough
             // to refuse the whole set.
             w.WriteSet({"ixPrimary", "ixSideways"});
             w.WriteListEnd();
             w.WriteListEnd();
         }),
         "Invalid property value"},
        {"a cut stream", std::string("TPF0\x0CTKorundTable", 17), "Stream read error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new table, so nothing left by one failed reading can affect the next.
        TKorundTable t;
        EXPECT_EQ(MessageOf([&] { ReadComponentStream(c.bytes, t); }), c.message);
        EXPECT_FALSE(t.Loading());
    }
}

TEST_F(StreamingTest, AnInMemoryTableIsMadeAndDroppedWithItsDesignTimeOpenAndClose) {
    TKorundTable t;
    t.SetDesigning(true);
    t.SetDatabaseName("Memory");
    t.SetTableName("ENTWURF");
    // Without definitions the open is refused, as a plain exception.
    try {
        // The handler for EDatabaseError stands first and fails the test. Only an exception of
        // another kind reaches the general handler, where its text is compared.
        t.Open();
        ADD_FAILURE() << "opened without field definitions";
    } catch (const EDatabaseError&) {
        ADD_FAILURE() << "raised as a database error";
    } catch (const platform::rtl::Exception& e) {
        EXPECT_STREQ(e.what(),
                     "You must define at least one field before you can open an in-memory table at design-time");
    }
    t.FieldDefs().Add("ID", TFieldType::ftString, 12);
    t.FieldDefs().Add("N", TFieldType::ftInteger);
    t.IndexDefs().Add("ID", "ID", platform::db::ixPrimary);
    // At design time Open itself creates the table from the field and index definitions, so no
    // CreateTable call comes before it.
    t.Open();
    t.Append();
    // Only ID is filled. N stays null, which its definition allows.
    t.FieldByName("ID").SetAsString("A");
    t.Post();
    EXPECT_EQ(t.RecordCount(), 1);
    t.Close();
    // The close at design time dropped the table, but the definitions stay in the component, which
    // is why the next open can make it again.
    EXPECT_FALSE(t.Exists());
    t.Open();  // made again, empty
    // The row posted above is gone, so this is a new table and not the old one reopened.
    EXPECT_EQ(t.RecordCount(), 0);
    t.Close();

    // Outside the designer the in-memory table is made and dropped by the
    // program and outlives a close.
    TKorundTable run;
    run.SetDatabaseName("Memory");
    run.SetTableName("LAUF");
    run.FieldDefs().Add("ID", TFieldType::ftString, 12);
    // Definitions alone are not enough outside the designer: Open looks for an existing table and
    // fails with an engine error.
    EXPECT_GT(EngineCodeOf([&] { run.Open(); }), 0);
    run.CreateTable();
    run.Open();
    run.Close();
    EXPECT_TRUE(run.Exists());
    // Since a close does not remove it, the program has to delete the table itself, here once it
    // is closed.
    run.DeleteTable();
    EXPECT_FALSE(run.Exists());

    // A table on disk opened at design time stays.
    TKorundTable& disk = CreateCatalogue("GK900012");
    // Puts the disk table in the same state as the first in-memory one, so that only the place
    // where it is stored can explain why it survives the close.
    disk.SetDesigning(true);
    disk.Open();
    disk.Close();
    EXPECT_TRUE(disk.Exists());
}

}  // namespace
}  // namespace componenttest
